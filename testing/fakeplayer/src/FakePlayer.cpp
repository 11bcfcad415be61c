/*
 * Binds item modules at run time, drives the items they create and keeps the play state those
 * items ask for. Libraries come back sorted by id, the tool bar creates and lays out their items
 * in that order, and Couple then connects them to the host and view. Clock, status, speed and the
 * listener set share one mutex, while camera name, number and the play data callback are read
 * without it. Items keep pointers to the host, so it must outlive their use of it.
 */
#include "fakeplayer/FakePlayer.h"

#include "ToolbarAbi/CameraNameModel.h"
#include "platform/image.h"

#include <algorithm>
#include <cctype>

namespace fakeplayer {

namespace fs = std::filesystem;

// The size counts the closing zero: a five-letter name reports 6, the buffer gets 6 units and the
// result is cut to 5. A missing export, a failing call or a size of zero gives an empty name.
std::u16string CItemLibrary::Name() const {
  int size = 0;
  if (!name || !name(nullptr, &size) || size <= 0) return {};
  std::u16string text(std::size_t(size), u'\0');
  if (!name(text.data(), &size)) return {};
  text.resize(std::size_t(size - 1));
  return text;
}

std::vector<CItemLibrary> LoadItemLibraries(const fs::path& folder) {
  std::vector<CItemLibrary> libraries;
  std::error_code ec;
  // With the error code, a folder that cannot be opened yields an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::string file = entry.path().filename().string();
    // The unsigned parameter matters: tolower is undefined for negative char values, which
    // non-ASCII file names can contain.
    std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (file.rfind("toolbar", 0) != 0 || entry.path().extension() != ".so") continue;
    CItemLibrary library;
    library.path = fs::absolute(entry.path());
    library.module = platform::LoadLibrary(library.path.wstring());
    if (!library.module) continue;
    auto id = reinterpret_cast<ToolbarAbi::GetToolbarItemIDFunction>(
        platform::GetProcAddress(library.module, ToolbarAbi::kGetToolbarItemIDExport));
    // The id export alone decides whether a module counts. The others may stay null, so Name and
    // Fill test theirs before calling.
    if (id == nullptr) {
      platform::FreeLibrary(library.module);
      continue;
    }
    library.id = id();
    library.name = reinterpret_cast<ToolbarAbi::GetToolbarItemNameFunction>(
        platform::GetProcAddress(library.module, ToolbarAbi::kGetToolbarItemNameExport));
    library.attribute = reinterpret_cast<ToolbarAbi::GetToolbarItemAttributeFunction>(
        platform::GetProcAddress(library.module, ToolbarAbi::kGetToolbarItemAttributeExport));
    library.create = reinterpret_cast<ToolbarAbi::CreateToolbarItemFunction>(
        platform::GetProcAddress(library.module, ToolbarAbi::kCreateToolbarItemExport));
    libraries.push_back(library);
  }
  // Directory order is unspecified; sorting makes the items' left-to-right order repeatable as
  // long as ids differ.
  std::sort(libraries.begin(), libraries.end(), [](const CItemLibrary& a, const CItemLibrary& b) { return a.id < b.id; });
  return libraries;
}

// The pointer leads into the host's string and is good only until cameraName changes or the host
// ends.
const char16_t* CFakeToolbarModelListener::GetCameraName() { return m_host.cameraName.c_str(); }

int CFakeToolbarModelListener::GetCameraNumber() { return m_host.cameraNumber; }

timeval32* CFakeToolbarModelListener::GetCurrentTime(timeval32* out) {
  m_host.GetCurrentTime(out);
  return out;
}

void CFakeHost::AddListener(IPlayExtensionListener* listener) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_listeners.insert(listener);
}

void CFakeHost::RemoveListener(IPlayExtensionListener* listener) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_listeners.erase(listener);
}

// Runs without the lock, so the callback may itself call the host's getters. While unset, the
// answer is 0 and out stays as it was.
BOOL32 CFakeHost::GetPlayData(int camera, timeval32 time, boost::shared_ptr<IPlayObject>& out) {
  return playData ? playData(camera, time, out) : 0;
}

BOOL32 CFakeHost::GetCurrentTime(timeval32* out) {
  std::lock_guard<std::mutex> hold(m_lock);
  *out = m_clock;
  return 1;
}

BOOL32 CFakeHost::GetPlayStatus(int* out) {
  std::lock_guard<std::mutex> hold(m_lock);
  *out = m_status;
  return 1;
}

BOOL32 CFakeHost::GetPlaySpeed(double* out) {
  std::lock_guard<std::mutex> hold(m_lock);
  *out = m_speed;
  return 1;
}

// No listener is told; a new time is seen only at the next GetCurrentTime.
void CFakeHost::SetClock(timeval32 time) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_clock = time;
}

// The lock is released before the callbacks because the mutex is not recursive: a listener that
// calls GetPlayStatus or RemoveListener from OnStatusChanged would otherwise deadlock. The value
// is stored first, since listeners receive only the host and must query it. Setting the same
// status again still notifies.
void CFakeHost::SetStatus(int status) {
  std::set<IPlayExtensionListener*> listeners;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_status = status;
    listeners = m_listeners;
  }
  for (IPlayExtensionListener* listener : listeners) listener->OnStatusChanged(this);
}

void CFakeHost::SetSpeed(double speed) {
  std::set<IPlayExtensionListener*> listeners;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_speed = speed;
    listeners = m_listeners;
  }
  // Works on the copied set for the same reason, so a listener removed by an earlier one is still
  // called in this round.
  for (IPlayExtensionListener* listener : listeners) listener->OnSpeedChanged(this);
}

CFakeToolbar::CFakeToolbar(QWidget* parent) : QWidget(parent) {
  // A plain child widget does not paint its own background; this makes Qt fill it with the
  // palette's window colour.
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(20, 20, 20));
  setPalette(colours);
}

// Ends the items before the QWidget destructor deletes the remaining child widgets.
CFakeToolbar::~CFakeToolbar() { Clear(); }

void CFakeToolbar::Fill(const std::vector<CItemLibrary>& libraries) {
  // Items are appended, so a second Fill adds to those already there and Layout places them all.
  for (const CItemLibrary& library : libraries)
    if (ICameraToolbarItem* item = library.create ? library.create(this, 0) : nullptr) m_items.push_back(item);
  Layout();
}

// The first pass finds the spare width, the second hands it out from the left. At width 300 with
// minimum widths 50, 100 and 30, spare is 298 - 52 - 102 - 32 = 112; if only the second may grow,
// to 150, it takes 50 and the items start at x = 2, 54 and 206. With no spare, items keep their
// minimum and may run past the edge. Call it again after a width change, as nothing here does so
// on resize.
void CFakeToolbar::Layout() {
  int x = 2, spare = width() - 2;
  for (ICameraToolbarItem* item : m_items) {
    item->SetState(0);
    if (QWidget* window = item->GetWindow()) spare -= window->minimumWidth() + 2;
  }
  for (ICameraToolbarItem* item : m_items) {
    QWidget* window = item->GetWindow();
    if (window == nullptr) continue;
    int w = window->minimumWidth();
    if (spare > 0 && window->maximumWidth() > w) {
      const int more = std::min(spare, window->maximumWidth() - w);
      w += more;
      spare -= more;
    }
    window->setGeometry(x, 2, w, window->minimumHeight());
    // Children created after their parent was shown stay hidden until shown themselves.
    window->show();
    x += w + 2;
  }
}

void CFakeToolbar::Couple(CFakeHost& host, IExternalMonitor* view) {
  for (ICameraToolbarItem* item : m_items) {
    IToolbarItemModel* model = item->GetModel();
    switch (item->GetID()) {
      case ToolbarAbi::kCameraNameItem:
        // A model of another type gets neither name nor colour.
        if (auto* names = dynamic_cast<CCameraNameModel*>(model)) {
          names->SetCameraName(host.cameraName.c_str());
          names->SetStatusColor(platform::RGB(153, 204, 51));
        }
        break;
      case ToolbarAbi::kSnapshotItem:
      case ToolbarAbi::kSpeakerItem:
        if (model) model->m_hostListener = &host.modelListener;
        if (item->GetID() == ToolbarAbi::kSpeakerItem) item->SetPlayExtension(&host);
        item->SetMonitor(view);
        // Enabled last, when the host listener, play extension and monitor are already in place.
        if (model) model->SetEnabled(1);
        break;
      case ToolbarAbi::kDigitalZoomItem:
        item->SetMonitor(view);
        // Follows SetMonitor so that the reset applies with the new view set.
        if (auto* zoom = dynamic_cast<CDigitalZoomItem*>(item)) zoom->ResetZoom();
        break;
      default: break;
    }
  }
}

// Resets the models only; the items stay in the bar and can be coupled again.
void CFakeToolbar::ReleaseItems() {
  for (ICameraToolbarItem* item : m_items)
    if (IToolbarItemModel* model = item->GetModel()) model->SetState(0);
  update();
}

// Emptying the list drops the dead pointers and lets the destructor call this again after an
// explicit Clear.
void CFakeToolbar::Clear() {
  for (ICameraToolbarItem* item : m_items) item->Destroy();
  m_items.clear();
}

// Gives the first match from the left, or null when no item has the id.
ICameraToolbarItem* CFakeToolbar::Item(int id) const {
  for (ICameraToolbarItem* item : m_items)
    if (item->GetID() == id) return item;
  return nullptr;
}

}  // namespace fakeplayer
