// What the items of one file share: span, name and path, the re-entrant item lock, the state
// number and the drawer of the current state in front of the item. Drawing slots run under the
// item lock and forward to the drawer; a throw from the drawer turns the item broken.
// ReleaseResources forwards without the lock: the drawer pointer is read and swapped
// atomically and a frame drawer guards its reader itself. Each kind decides its states.
#pragma once

#include "model/IPlayFileItem.h"
#include "platform/sync.h"

#include <atomic>
#include <string>

class CPlayRecordFileItem : public IPlayFileItem {
 public:
  CPlayRecordFileItem(CDownloadedRanges* ranges, int camera, std::int64_t begin, std::int64_t end, std::wstring path);
  ~CPlayRecordFileItem() override;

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
  void Lock() override { platform::EnterCriticalSection(&m_lock); }
  void Unlock() override { platform::LeaveCriticalSection(&m_lock); }

  // The current state (0 to 5) and drawer, for the store's workers and for tests.
  int GetState() const { return m_state; }
  boost::shared_ptr<IPlayDrawer> GetDrawer() const;

 protected:
  class CItemLock {
   public:
    explicit CItemLock(CPlayRecordFileItem& item) : m_item(item) { m_item.Lock(); }
    ~CItemLock() { m_item.Unlock(); }
    CItemLock(const CItemLock&) = delete;
    CItemLock& operator=(const CItemLock&) = delete;

   private:
    CPlayRecordFileItem& m_item;
  };

  void SetDrawer(boost::shared_ptr<IPlayDrawer> drawer);
  // Stores the new state number and reports the span when the drawer is ready: the end of
  // every state change that stands.
  void EnterState(int state);
  // For the destructor: drops the drawer and takes the span out of the downloaded ranges
  // unless the item was marked used.
  void Retire();

  std::wstring m_path;  // under the item lock
  std::atomic<int> m_state{kNoState};

 private:
  platform::CRITICAL_SECTION m_lock;
  const std::wstring m_name;
  boost::shared_ptr<IPlayDrawer> m_drawer;  // read and written with the atomic shared-pointer functions
};
