/*
 * Loads tool-bar items from shared libraries in a folder, merges them with the stored order and
 * visibility, and fills camera tool bars with them. Initialize loads the modules, reads the
 * setting and reconciles the two; after that Instance gives out the one loader until Shutdown.
 * m_modules says what can be created, m_items in which order and whether shown, and m_toolbars
 * which bars exist. A customization rewrites m_items, pushes it to those bars and saves it. Items
 * run code inside the modules, so bars have to be destroyed before Shutdown for the modules to be
 * unloaded.
 */
#include "windows/CToolbarItemLoader.h"

#include "windows/CCameraToolbar.h"
#include "windows/CCustomizeToolbarWindow.h"
#include "ToolbarAbi/ToolbarExports.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "base/CKvvEnvironmentConfig.h"

#include <QWidget>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Null until Initialize has fully succeeded, and again after Shutdown.
CToolbarItemLoader* g_loader = nullptr;
std::wstring g_programFolderForTesting;

// The longest item name taken from a library, in UTF-16 units with the terminator.
constexpr int kNameLimit = 4096;

void Trace(const std::string& text) { platform::OutputDebugString("CToolbarItemLoader: " + text + "\n"); }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Folds only the ASCII letters, independent of the locale: 'T' is 84, plus 32 gives 't', 116.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

// "Toolbar*.so" without regard to letter case, as the system matched "Toolbar*.dll".
bool IsItemModuleName(std::string_view name) {
  constexpr std::string_view prefix = "toolbar", suffix = ".so";
  // The length check keeps prefix and suffix from overlapping. "toolbar.so" has exactly 7 + 3
  // characters and matches, with nothing for the star.
  return name.size() >= prefix.size() + suffix.size() && EqualsNoCase(name.substr(0, prefix.size()), prefix) &&
         EqualsNoCase(name.substr(name.size() - suffix.size()), suffix);
}

// Gives null when the library lacks the export, which callers check. The cast itself checks
// nothing: the type named has to fit the exported function.
template <typename Function>
Function Bind(platform::HMODULE module, const char* name) {
  return reinterpret_cast<Function>(platform::GetProcAddress(module, name));
}

// A decimal int, the whole text (an optional sign, then digits).
bool ParseInt(std::wstring_view text, int& out) {
  const std::string narrow = platform::WideToUtf8(text);
  const char* begin = narrow.data();
  const char* end = begin + narrow.size();
  // from_chars takes a minus sign but no plus, so the plus is skipped by hand.
  if (begin != end && *begin == '+') ++begin;
  if (begin == end) return false;
  const auto [stop, error] = std::from_chars(begin, end, out);
  // Refuses trailing characters such as "12a" and numbers too large for an int.
  return error == std::errc() && stop == end;
}

}  // namespace

// Looks beside the running program, not in the working directory: for /opt/app/player the result
// is /opt/app/ToolbarItem. A non-empty testing folder takes the program's place.
std::wstring CToolbarItemLoader::DefaultFolder() {
  fs::path program;
  if (!g_programFolderForTesting.empty()) {
    program = fs::path(platform::WideToUtf8(g_programFolderForTesting));
  } else {
    std::error_code error;
    program = fs::read_symlink("/proc/self/exe", error).parent_path();
  }
  return platform::Utf8ToWide((program / "ToolbarItem").string());
}

void CToolbarItemLoader::SetProgramFolderForTesting(const std::wstring& folder) { g_programFolderForTesting = folder; }

// Succeeds once; a second call returns false and keeps the first loader. A null folder counts as
// empty, loads nothing and so fails: the default folder is not filled in here.
bool CToolbarItemLoader::Initialize(const wchar_t* folder) {
  if (g_loader != nullptr) return false;
  auto* loader = new CToolbarItemLoader(folder != nullptr ? folder : L"");
  loader->LoadModules();
  // Without a single module there is no loader at all, and a later call may try again.
  if (loader->m_modules.empty()) {
    delete loader;
    return false;
  }
  loader->LoadSettings();
  // Needs both the modules and the stored list, so it comes after the two loads.
  loader->Reconcile();
  g_loader = loader;
  return true;
}

CToolbarItemLoader* CToolbarItemLoader::Instance() { return g_loader; }

void CToolbarItemLoader::Shutdown() {
  if (g_loader == nullptr) return;
  if (g_loader->m_toolbars.empty()) {
    g_loader->FreeModules();
  } else {
    // Their items still live in the modules: unloading now would pull their code away.
    Trace(std::to_string(g_loader->m_toolbars.size()) + " tool bar(s) left at shutdown; the item modules stay loaded");
  }
  delete g_loader;
  g_loader = nullptr;
}

CToolbarItemLoader::CToolbarItemLoader(std::wstring folder) : m_folder(std::move(folder)) {}

// Does not unload the modules. FreeModules does that, and Shutdown calls it just when no bar is
// left.
CToolbarItemLoader::~CToolbarItemLoader() = default;

// A library that cannot be loaded or lacks the ID export is skipped with a trace, and the others
// still load.
void CToolbarItemLoader::LoadModules() {
  if (m_folder.empty()) return;
  const fs::path folder(platform::WideToUtf8(m_folder));
  std::error_code error;
  if (!fs::exists(folder, error)) return;
  fs::directory_iterator entries(folder, error);
  if (error) {
    Trace("cannot list " + folder.string() + ": " + error.message());
    return;
  }
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!IsItemModuleName(name)) continue;
    std::error_code typeError;
    if (!entry.is_regular_file(typeError)) continue;  // folders, devices, pipes are never opened
    const std::string path = (folder / name).string();
    platform::HMODULE module = platform::LoadLibrary(platform::Utf8ToWide(path));
    if (module == nullptr) {
      Trace("skipped " + path + ": " + platform::GetLastLibraryError());
      continue;
    }
    const auto id = Bind<ToolbarAbi::GetToolbarItemIDFunction>(module, ToolbarAbi::kGetToolbarItemIDExport);
    if (id == nullptr) {
      Trace("skipped " + path + ": no " + ToolbarAbi::kGetToolbarItemIDExport);
      platform::FreeLibrary(module);
      continue;
    }
    // The ID is asked for once and kept, so later searches need no call into the library.
    m_modules.push_back({module, id()});
  }
  // A directory gives its entries in no defined order. Sorting by ID fixes the order in which
  // Reconcile appends items that the setting does not list.
  std::stable_sort(m_modules.begin(), m_modules.end(),
                   [](const ModuleEntry& a, const ModuleEntry& b) { return a.id < b.id; });
}

// Reads "3=1,5=0," as item 3 shown and item 5 hidden, in that order. A malformed piece costs only
// itself.
std::vector<CToolbarItemLoader::ItemSetting> CToolbarItemLoader::ParseSetting(std::wstring_view text) {
  std::vector<ItemSetting> items;
  while (!text.empty()) {
    const std::size_t comma = text.find(L',');
    const std::wstring_view piece = text.substr(0, comma);
    text = comma == std::wstring_view::npos ? std::wstring_view() : text.substr(comma + 1);
    // The comma that FormatSetting puts after the last item leaves nothing behind it; doubled
    // commas are passed over the same way.
    if (piece.empty()) continue;
    const std::size_t equals = piece.find(L'=');
    int id = 0, shown = 0;
    if (equals == std::wstring_view::npos || !ParseInt(piece.substr(0, equals), id) ||
        !ParseInt(piece.substr(equals + 1), shown)) {
      Trace("skipped the toolbarinfo piece \"" + platform::WideToUtf8(piece) + "\"");
      continue;
    }
    // A nonzero number of either sign counts as shown.
    items.push_back({id, shown != 0});
  }
  return items;
}

// Writes the form that ParseSetting reads, with a comma after the last item too.
std::wstring CToolbarItemLoader::FormatSetting(const std::vector<ItemSetting>& items) {
  std::wstring text;
  for (const ItemSetting& item : items) text += std::to_wstring(item.id) + L"=" + (item.shown ? L"1" : L"0") + L",";
  return text;
}

void CToolbarItemLoader::LoadSettings() {
  std::wstring text;
  try {
    CKvvEnvironmentConfig config;
    config.GetToolbarInfo(text);
  } catch (const std::exception& error) {
    Trace(std::string("no toolbarinfo: ") + error.what());
    // The list stays empty, and Reconcile then shows all modules in ID order.
    return;
  }
  const std::vector<ItemSetting> read = ParseSetting(text);
  m_items.insert(m_items.end(), read.begin(), read.end());
}

// Makes m_items fit the loaded modules. With modules 1, 2 and 5 and the setting "5=0,9=1,", item 9
// goes, 5 stays first and hidden, and 1 and 2 follow as shown.
void CToolbarItemLoader::Reconcile() {
  std::erase_if(m_items, [this](const ItemSetting& item) { return FindModule(item.id) == nullptr; });
  for (const ModuleEntry& module : m_modules) {
    const bool listed = std::any_of(m_items.begin(), m_items.end(), [&](const ItemSetting& item) { return item.id == module.id; });
    if (!listed) m_items.push_back({module.id, true});
  }
}

// Allowed only when no item is left, since an item's code lies in its module.
void CToolbarItemLoader::FreeModules() {
  for (const ModuleEntry& module : m_modules) platform::FreeLibrary(module.module);
  m_modules.clear();
}

// The pointer goes into m_modules and is valid until that vector changes. Where two modules share
// an ID, the first is taken.
const CToolbarItemLoader::ModuleEntry* CToolbarItemLoader::FindModule(int id) const {
  for (const ModuleEntry& module : m_modules)
    if (module.id == id) return &module;
  return nullptr;
}

// Null means an unknown ID, a missing export or a refusal by the module; callers then go on
// without the item.
ICameraToolbarItem* CToolbarItemLoader::CreateItem(int id, QWidget* parent, int reserved) const {
  const ModuleEntry* module = FindModule(id);
  if (module == nullptr) return nullptr;
  const auto create = Bind<ToolbarAbi::CreateToolbarItemFunction>(module->module, ToolbarAbi::kCreateToolbarItemExport);
  return create != nullptr ? create(parent, reserved) : nullptr;
}

int CToolbarItemLoader::GetItemCount() const { return int(m_modules.size()); }

std::vector<int> CToolbarItemLoader::ShownIds() const {
  std::vector<int> ids;
  for (const ItemSetting& item : m_items)
    if (item.shown) ids.push_back(item.id);
  return ids;
}

// False leaves out untouched. True with an empty name means that the item exists but gave no
// usable name.
bool CToolbarItemLoader::GetItemInfo(int index, ItemInfo* out) const {
  if (out == nullptr || index < 0 || std::size_t(index) >= m_items.size()) return false;
  const ItemSetting& item = m_items[std::size_t(index)];
  const ModuleEntry* module = FindModule(item.id);
  if (module == nullptr) return false;
  const auto name = Bind<ToolbarAbi::GetToolbarItemNameFunction>(module->module, ToolbarAbi::kGetToolbarItemNameExport);
  const auto attribute =
      Bind<ToolbarAbi::GetToolbarItemAttributeFunction>(module->module, ToolbarAbi::kGetToolbarItemAttributeExport);
  if (name == nullptr || attribute == nullptr) return false;

  out->id = item.id;
  out->shown = item.shown;
  out->attribute = attribute();
  out->name.clear();
  // The size first, then a buffer of exactly that size; an answer outside the protocol leaves
  // the name empty.
  int size = 0;
  // The size includes the terminator, so "Zoom" reports 5. The limit bounds the memory that a
  // library's answer can claim.
  if (name(nullptr, &size) == 0 || size < 1 || size > kNameLimit) return true;
  std::u16string buffer(std::size_t(size), u'\0');
  int given = size;
  // The last unit has to be zero, so the length search below ends inside the buffer.
  if (name(buffer.data(), &given) == 0 || given != size || buffer[std::size_t(size - 1)] != u'\0') return true;
  // Cuts at the first terminator: the 5 units of "Zoom" become 4.
  buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
  out->name = platform::Utf16ToWide(buffer);
  return true;
}

// Builds a bar with the shown items in setting order and registers it. It has to go through
// DestroyCameraToolbar, or m_toolbars keeps a pointer to a deleted bar.
CCameraToolbar* CToolbarItemLoader::CreateCameraToolbar(QWidget* parent, int reserved) {
  auto* bar = new CCameraToolbar(CCameraToolbar::kBar, nullptr, parent);
  if (!bar->Create()) {
    delete bar;
    return nullptr;
  }
  for (const ItemSetting& item : m_items) {
    if (!item.shown) continue;
    if (ICameraToolbarItem* created = CreateItem(item.id, bar, reserved)) bar->AddItem(created);
  }
  m_toolbars.push_back(bar);
  return bar;
}

// Adds the listed items that the bar lacks, then applies the order to it. A null ids means the
// items currently shown.
bool CToolbarItemLoader::FillToolbar(CCameraToolbar* bar, int reserved, const std::vector<int>* ids) {
  if (bar == nullptr) return false;
  const std::vector<int> order = ids != nullptr ? *ids : ShownIds();
  for (int id : order) {
    // The search includes the overflow pop-up, so an item moved there is not created twice.
    if (bar->FindItemById(id, true) != nullptr) continue;
    if (ICameraToolbarItem* created = CreateItem(id, bar, reserved)) bar->AddItem(created);
  }
  bar->ApplyOrder(order);
  return true;
}

bool CToolbarItemLoader::FillAllToolbars(int reserved, const std::vector<int>* ids) {
  for (CCameraToolbar* bar : m_toolbars) FillToolbar(bar, reserved, ids);
  return true;
}

void CToolbarItemLoader::DestroyCameraToolbar(CCameraToolbar* bar) {
  if (bar == nullptr) return;
  // The items go while their modules are still loaded, and the bar leaves m_toolbars before it is
  // deleted.
  bar->DestroyAllItems();
  std::erase(m_toolbars, bar);
  delete bar;  // the pop-up and its items with it
}

// Creates an item just for its settings dialog and destroys it afterwards. False means that no
// module has the ID.
bool CToolbarItemLoader::InvokeItemSettings(QWidget* owner, int id, int reserved) {
  if (FindModule(id) == nullptr) return false;
  if (ICameraToolbarItem* item = CreateItem(id, owner, reserved)) {
    item->ShowSettings(owner);
    item->Destroy();
  }
  return true;
}

// Returns true only if the text read back equals the text written; exceptions are traced and give
// false.
bool CToolbarItemLoader::SaveSettings() {
  const std::wstring text = FormatSetting(m_items);
  try {
    CKvvEnvironmentConfig config;
    config.SetToolbarInfo(text);
    // The setter drops a failed write; reading back tells whether it held.
    std::wstring stored;
    config.GetToolbarInfo(stored);
    if (stored == text) return true;
    Trace("toolbarinfo was not written");
  } catch (const std::exception& error) {
    Trace(std::string("toolbarinfo not written: ") + error.what());
  }
  return false;
}

// Takes ownership of the window and deletes it whether or not the changes are accepted.
void CToolbarItemLoader::ApplyCustomization(CCustomizeToolbarWindow* window, bool ok) {
  if (window == nullptr) return;
  if (ok) {
    window->GetList(m_items);
    // The window's list replaces m_items, so it is matched against the modules again before the
    // bars use it.
    Reconcile();
    FillAllToolbars(window->Reserved(), nullptr);
    SaveSettings();
  }
  delete window;
}

// Applies and saves like an accepted customization but keeps the window open. Closing it later
// without ok does not undo this.
void CToolbarItemLoader::PreviewCustomization(CCustomizeToolbarWindow* window) {
  if (window == nullptr) return;
  window->GetList(m_items);
  Reconcile();
  FillAllToolbars(window->Reserved(), nullptr);
  SaveSettings();
  window->TakeListAsApplied();
}

// The caller gets a shown window, or null if it could not be created. Passing it to
// ApplyCustomization deletes it.
CCustomizeToolbarWindow* CToolbarItemLoader::CreateCustomizeToolbarWindow(QWidget* parent, int reserved) {
  auto* window = new CCustomizeToolbarWindow(parent, reserved);
  window->setGeometry(0, 0, 400, 240);
  if (!window->Create()) {
    delete window;
    return nullptr;
  }
  window->show();
  return window;
}
