// The item of one event file: ready with its frame drawer from the moment it is made, or
// broken with the broken placard when the file cannot be opened or holds no frame. Nothing
// downloads or parses it; it offers no raw bytes. Its span is in the downloaded ranges from its
// creation (ready or broken) until its destruction, unless another item of the same begin time
// owns it (used flag).
//
// Drawing slots run under the item lock and forward to the drawer; a throw from the drawer
// turns the item broken. ReleaseResources forwards without the lock: the drawer pointer is
// read and swapped atomically and the frame drawer guards its reader itself.
#pragma once

#include "model/IPlayFileItem.h"
#include "platform/sync.h"

#include <atomic>
#include <string>

class CPlayFileItemEvent final : public IPlayFileItem {
 public:
  // Enters the ready state at once: the file is checked here (on the list-get worker).
  CPlayFileItemEvent(CDownloadedRanges* ranges, int camera, std::int64_t begin, std::int64_t end, std::wstring path);
  ~CPlayFileItemEvent() override;

  bool PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds, IExternalMonitor* monitor) override;
  void DrawPlacard(QPainter* dc, int seconds, int microseconds, IExternalMonitor* monitor) override;
  bool IsReady() override;
  void ReleaseResources() override;

  bool IsPlaceholder() override { return false; }
  int GetIndex() override { return m_camera; }
  std::int64_t GetBeginTime() override { return m_begin; }
  std::int64_t GetEndTime() override { return m_end; }
  void SetPath(std::wstring path) override;
  std::wstring GetPath() override;
  TimeSpan64 GetTimeRange() override { return {m_begin, m_end}; }
  std::wstring GetName() override { return m_name; }
  // 3 ready (checks the file; broken when it fails), 4 broken, 5 receive error; the other
  // states change only the number.
  void SetState(int state) override;
  void Lock() override { platform::EnterCriticalSection(&m_lock); }
  void Unlock() override { platform::LeaveCriticalSection(&m_lock); }

  int GetState() const { return m_state; }
  boost::shared_ptr<IPlayDrawer> GetDrawer() const;

 private:
  class CItemLock;
  void SetDrawer(boost::shared_ptr<IPlayDrawer> drawer);

  platform::CRITICAL_SECTION m_lock;
  const std::wstring m_name;
  std::wstring m_path;  // under the item lock
  std::atomic<int> m_state{kNoState};
  boost::shared_ptr<IPlayDrawer> m_drawer;  // read and written with the atomic shared-pointer functions
};
