/*
 * Keeps one event file's state and drawer in step: each state change under the item lock swaps in
 * a matching drawer, and painting goes through whichever drawer is current. A drawer that throws
 * while painting is replaced by the broken one through the same state change.
 */
#include "model/CPlayFileItemEvent.h"

#include "PlayerWindows/DownloadedRanges.h"
#include "model/CPlayFileItemDrawEvent.h"
#include "model/StateDrawers.h"

#include <boost/smart_ptr/shared_ptr.hpp>

// Scoped hold of the item lock. It nests: a paint that fails calls SetState, which takes the lock
// again on the same thread.
class CPlayFileItemEvent::CItemLock {
 public:
  explicit CItemLock(CPlayFileItemEvent& item) : m_item(item) { m_item.Lock(); }
  ~CItemLock() { m_item.Unlock(); }
  CItemLock(const CItemLock&) = delete;
  CItemLock& operator=(const CItemLock&) = delete;

 private:
  CPlayFileItemEvent& m_item;
};

// The name is copied before the path is moved, which relies on m_name being declared before
// m_path. It keeps the first path even after SetPath.
CPlayFileItemEvent::CPlayFileItemEvent(CDownloadedRanges* ranges, int camera, std::int64_t begin, std::int64_t end,
                                       std::wstring path)
    : IPlayFileItem(ranges, camera, begin, end), m_name(path), m_path(std::move(path)) {
  // Has to precede SetState, which enters the lock.
  platform::InitializeCriticalSection(&m_lock);
  SetState(kReady);
}

CPlayFileItemEvent::~CPlayFileItemEvent() {
  try {
    if (!IsMarkedUsed() && m_ranges != nullptr) m_ranges->RemoveRange(m_camera, m_begin, m_end);
    SetDrawer({});
  } catch (...) {
  }
  platform::DeleteCriticalSection(&m_lock);
}

boost::shared_ptr<IPlayDrawer> CPlayFileItemEvent::GetDrawer() const { return boost::atomic_load(&m_drawer); }

void CPlayFileItemEvent::SetDrawer(boost::shared_ptr<IPlayDrawer> drawer) {
  // The previous drawer goes with this local, outside the swap; a view still using it keeps it.
  drawer = boost::atomic_exchange(&m_drawer, std::move(drawer));
}

bool CPlayFileItemEvent::PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds,
                                      IExternalMonitor* monitor) {
  CItemLock hold(*this);
  try {
    const boost::shared_ptr<IPlayDrawer> drawer = GetDrawer();
    return drawer ? drawer->PrepareImage(backBuffer, seconds, microseconds, monitor) : false;
  } catch (...) {
    // The failing call itself still answers true; the broken drawer takes over from the next call.
    SetState(kBroken);
    return true;
  }
}

void CPlayFileItemEvent::DrawPlacard(QPainter* dc, int seconds, int microseconds, IExternalMonitor* monitor) {
  CItemLock hold(*this);
  try {
    if (const boost::shared_ptr<IPlayDrawer> drawer = GetDrawer()) drawer->DrawPlacard(dc, seconds, microseconds, monitor);
  } catch (...) {
    SetState(kBroken);
  }
}

bool CPlayFileItemEvent::IsReady() {
  CItemLock hold(*this);
  const boost::shared_ptr<IPlayDrawer> drawer = GetDrawer();
  return drawer && drawer->IsReady();
}

void CPlayFileItemEvent::ReleaseResources() {
  // The local pointer keeps the drawer alive if another thread swaps it out during the call.
  if (const boost::shared_ptr<IPlayDrawer> drawer = GetDrawer()) drawer->ReleaseResources();
}

void CPlayFileItemEvent::SetPath(std::wstring path) {
  CItemLock hold(*this);
  // The current drawer keeps the file it was made with; the new path counts only when a later
  // change to ready builds another.
  m_path = std::move(path);
}

std::wstring CPlayFileItemEvent::GetPath() {
  CItemLock hold(*this);
  return m_path;
}

void CPlayFileItemEvent::SetState(int state) {
  // Asking for ready again while ready therefore does not check the file a second time.
  if (state == m_state) return;
  CItemLock hold(*this);
  switch (state) {
    case kReady: {
      boost::shared_ptr<IPlayDrawer> frames(new CPlayFileItemDrawEvent(m_path, m_begin, m_end));
      // The check runs before the drawer is published. When it fails, a request for 3 is stored as
      // 4, so a later request for 3 differs from the state and checks the file again.
      if (frames->IsValid()) {
        SetDrawer(std::move(frames));
      } else {
        SetDrawer(boost::shared_ptr<IPlayDrawer>(new CPlayDrawerBroken));
        state = kBroken;
      }
      break;
    }
    case kBroken:
      SetDrawer(boost::shared_ptr<IPlayDrawer>(new CPlayDrawerBroken));
      break;
    case kReceiveError:
      SetDrawer(boost::shared_ptr<IPlayDrawer>(new CPlayDrawerReceiveError));
      break;
    default:
      break;  // no drawer change
  }
  m_state = state;
  const boost::shared_ptr<IPlayDrawer> drawer = GetDrawer();
  // The drawer is asked, not the state: the broken and receive-error drawers also answer ready, so
  // their spans are added too.
  if (drawer && drawer->IsReady() && m_ranges != nullptr) m_ranges->AddRange(m_camera, m_begin, m_end);
}
