/*
 * Represents one record file of a camera on the time line and passes drawing on to an exchangeable
 * drawer. The drawer pointer is read and swapped atomically, while the item lock covers drawing
 * and the path. The item's time range is added to the downloaded ranges once a ready drawer is in
 * place, and withdrawn again when the item retires unused.
 */
#include "model/CPlayRecordFileItem.h"

#include "clock/DownloadedRanges.h"

#include <boost/smart_ptr/shared_ptr.hpp>

// The path is copied into m_path before m_name takes it by move, which relies on m_path being
// declared first. SetPath later changes m_path only, so m_name keeps the path given here.
CPlayRecordFileItem::CPlayRecordFileItem(CDownloadedRanges* ranges, int camera, std::int64_t begin, std::int64_t end,
                                         std::wstring path)
    : IPlayFileItem(ranges, camera, begin, end), m_path(path), m_name(std::move(path)) {
  platform::InitializeCriticalSection(&m_lock);
}

CPlayRecordFileItem::~CPlayRecordFileItem() { platform::DeleteCriticalSection(&m_lock); }

void CPlayRecordFileItem::Retire() {
  try {
    // An item marked as used leaves its range in the list; only an unused one takes it back.
    if (!IsMarkedUsed() && m_ranges != nullptr) m_ranges->RemoveRange(m_camera, m_begin, m_end);
    SetDrawer({});
  } catch (...) {
  }
}

boost::shared_ptr<IPlayDrawer> CPlayRecordFileItem::GetDrawer() const { return boost::atomic_load(&m_drawer); }

void CPlayRecordFileItem::SetDrawer(boost::shared_ptr<IPlayDrawer> drawer) {
  // The previous drawer goes with this local, outside the swap; a view still using it keeps it.
  drawer = boost::atomic_exchange(&m_drawer, std::move(drawer));
}

// The range is added only if the drawer is already set and ready, so SetDrawer has to come before
// the state change.
void CPlayRecordFileItem::EnterState(int state) {
  m_state = state;
  const boost::shared_ptr<IPlayDrawer> drawer = GetDrawer();
  if (drawer && drawer->IsReady() && m_ranges != nullptr) m_ranges->AddRange(m_camera, m_begin, m_end);
}

bool CPlayRecordFileItem::PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds,
                                       IExternalMonitor* monitor) {
  CItemLock hold(*this);
  try {
    // The local pointer keeps the drawer alive through the call, since SetDrawer may swap it
    // without taking the item lock.
    const boost::shared_ptr<IPlayDrawer> drawer = GetDrawer();
    return drawer ? drawer->PrepareImage(backBuffer, seconds, microseconds, monitor) : false;
  } catch (...) {
    // A drawer that throws marks the item broken and the result is true, whereas a missing drawer
    // gives false.
    SetState(kBroken);
    return true;
  }
}

void CPlayRecordFileItem::DrawPlacard(QPainter* dc, int seconds, int microseconds, IExternalMonitor* monitor) {
  CItemLock hold(*this);
  try {
    if (const boost::shared_ptr<IPlayDrawer> drawer = GetDrawer()) drawer->DrawPlacard(dc, seconds, microseconds, monitor);
  } catch (...) {
    SetState(kBroken);
  }
}

bool CPlayRecordFileItem::IsReady() {
  CItemLock hold(*this);
  const boost::shared_ptr<IPlayDrawer> drawer = GetDrawer();
  return drawer && drawer->IsReady();
}

void CPlayRecordFileItem::ReleaseResources() {
  // The item lock is not taken, so this may run during a PrepareImage and the drawer has to do its
  // own locking.
  if (const boost::shared_ptr<IPlayDrawer> drawer = GetDrawer()) drawer->ReleaseResources();
}

void CPlayRecordFileItem::SetPath(std::wstring path) {
  CItemLock hold(*this);
  m_path = std::move(path);
}

std::wstring CPlayRecordFileItem::GetPath() {
  CItemLock hold(*this);
  return m_path;
}
