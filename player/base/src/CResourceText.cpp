/*
 * Fetches interface texts and binary data by number from a resource module, and formats dates and
 * times with pictures taken from it. Load finds the module through the class registry and resolves
 * its three exports; IsLoaded calls it on demand, so a failed load is tried again at the next
 * request. One recursive lock guards the module handle and the function pointers. It has to be
 * recursive because the holders nest: GetText calls IsLoaded, which calls Load, which may call
 * Unload.
 */
#include "base/CResourceText.h"

#include <atomic>
#include <limits>

#include "platform/com.h"
#include "platform/date_format.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "base/SingletonLock.h"

namespace {

std::atomic<CResourceText*> g_instance{nullptr};

// Destroys the instance with the program's static objects.
struct CInstanceHolder {
  ~CInstanceHolder() { delete g_instance.exchange(nullptr); }
};

// The module file that the class registry names for KesResource; empty when none.
std::wstring RegisteredModulePath() {
  const auto path = platform::ReadProfileValue(platform::ComClassRegistryPath(),
                                               platform::FormatGuid(CLSID_KesResource),
                                               L"InprocServer32");
  return path ? *path : std::wstring();
}

}  // namespace

CResourceText* CResourceText::GetInstance() {
  if (CResourceText* instance = g_instance.load(std::memory_order_acquire)) return instance;
  std::lock_guard<std::recursive_mutex> hold(shell::SingletonLock());
  if (CResourceText* instance = g_instance.load(std::memory_order_relaxed)) return instance;
  static CInstanceHolder holder;
  auto* instance = new CResourceText;
  // A failed load still leaves a usable instance: until a later attempt succeeds, GetText answers
  // with a placeholder and GetBinary with false.
  instance->Load();
  g_instance.store(instance, std::memory_order_release);
  return instance;
}

CResourceText::~CResourceText() { Unload(); }

bool CResourceText::IsLoaded() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_module != nullptr || Load();
}

bool CResourceText::Load() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (m_module != nullptr) return true;
  // Creating the object makes COM load the server; the object itself is not used.
  std::wstring path;
  {
    // The object lives only in this block, and the path is looked up once creation has succeeded.
    // LoadLibrary below then takes the module handle that this class owns and Unload frees.
    platform::CComPtr<IKesResource> resource;
    if (FAILED(platform::CreateInstance(CLSID_KesResource, resource))) return false;
    path = RegisteredModulePath();
  }
  if (path.empty()) return false;
  m_module = platform::LoadLibrary(path);
  if (m_module == nullptr) return false;
  m_getText = reinterpret_cast<UiResources::GetTextFunction>(
      platform::GetProcAddress(m_module, UiResources::kGetTextExport));
  m_getBinary = reinterpret_cast<UiResources::GetBinaryFunction>(
      platform::GetProcAddress(m_module, UiResources::kGetBinaryExport));
  m_getWholeFile = reinterpret_cast<UiResources::GetWholeFileFunction>(
      platform::GetProcAddress(m_module, UiResources::kGetWholeFileExport));
  // All three exports are required. Unload drops the module again, so once the lock is released a
  // non-null m_module means that all three pointers are set.
  if (m_getText == nullptr || m_getBinary == nullptr || m_getWholeFile == nullptr) {
    Unload();
    return false;
  }
  return true;
}

void CResourceText::Unload() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (m_module != nullptr) platform::FreeLibrary(m_module);
  m_module = nullptr;
  m_getText = nullptr;
  m_getBinary = nullptr;
  m_getWholeFile = nullptr;
}

// On failure out is filled too: a missing id 5 gives "(5 : no text)" and false. The lock stays
// held until the module's text is converted, since Unload on another thread could otherwise free
// the memory it points to.
bool CResourceText::GetText(std::wstring& out, int id) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (IsLoaded()) {
    if (const char16_t* text = m_getText(id)) {
      out = platform::Utf16ToWide(text);
      return true;
    }
  }
  out = L"(" + std::to_wstring(id) + L" : no text)";
  return false;
}

std::wstring CResourceText::GetText(int id) {
  std::wstring text;
  GetText(text, id);
  return text;
}

std::wstring CResourceText::LoadText(int id) { return GetText(id); }

bool CResourceText::GetBinary(int id, std::vector<std::uint8_t>& out) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!IsLoaded()) return false;
  // The first call, with no buffer, asks for the size; the second must report exactly the same
  // size. out is assigned last, so a failure leaves it untouched.
  const int size = m_getBinary(id, nullptr, 0);
  if (size < 1) return false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (m_getBinary(id, bytes.data(), size) != size) return false;
  out = std::move(bytes);
  return true;
}

void CResourceText::FormatDate(std::wstring& out, std::wstring_view picture, int year, int month,
                               int day) {
  out = platform::FormatDatePicture(picture, year, month, day).value_or(std::wstring());
}

void CResourceText::FormatDateText(std::wstring& out, int id, int year, int month, int day) {
  // A negative id selects the built-in short date picture, so the module is not needed.
  if (id < 0) {
    FormatDate(out, platform::kShortDatePicture, year, month, day);
    return;
  }
  FormatDate(out, GetText(id), year, month, day);
}

std::wstring CResourceText::FormatDateText(int id, int year, int month, int day) {
  std::wstring text;
  FormatDateText(text, id, year, month, day);
  return text;
}

void CResourceText::FormatTimeText(std::wstring& out, int id, int hour, int minute, int second) {
  const platform::TimeFormatOptions options{true, true};
  const std::wstring picture = id < 0 ? std::wstring(platform::kTimePicture) : GetText(id);
  out = platform::FormatTimePicture(picture, hour, minute, second, options).value_or(std::wstring());
}

std::wstring CResourceText::FormatTimeText(int id, int hour, int minute, int second) {
  std::wstring text;
  FormatTimeText(text, id, hour, minute, second);
  return text;
}
