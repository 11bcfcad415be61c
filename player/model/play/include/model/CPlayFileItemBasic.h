// The item of one record file of continuous recording: its span, path and state, with the
// drawer of the current state in front of it (downloading: black; parsing: black; ready: the
// frame drawer; broken and receive error: their placards). Drawing slots run under the item
// lock and forward to the drawer; a throw from the drawer turns the item broken.
//
// ReleaseResources forwards without the item lock, so the view never waits for a file check
// in progress: the drawer pointer is read and swapped atomically, and the frame drawer guards
// its reader with a lock of its own.
#pragma once

#include "model/IPlayFileItem.h"
#include "platform/sync.h"

#include <atomic>
#include <string>

class CPlayFileMpeg4Parser;
class IPlayFileDownload;

class CPlayFileItemBasic final : public IPlayFileItem {
 public:
  // Enters the downloading state at once: the downloader is asked for the item.
  CPlayFileItemBasic(CDownloadedRanges* ranges, int camera, std::int64_t begin, std::int64_t end,
                     std::wstring path, CPlayFileMpeg4Parser* parser, IPlayFileDownload* downloader);
  // Cancels the download and the parse job (waiting for a worker busy with the item), then
  // takes the span out of the downloaded ranges unless the item was marked used.
  ~CPlayFileItemBasic() override;

  bool PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds, IExternalMonitor* monitor) override;
  void DrawPlacard(QPainter* dc, int seconds, int microseconds, IExternalMonitor* monitor) override;
  void GetRawData(void** data, int* size, boost::shared_ptr<const CPlayRawData>* holder) override;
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
  void SetState(int state) override;
  // The list getter's first state (ready for a known format, broken for an unknown one). It
  // applies only while the item still stands in the downloading state, decided under the item
  // lock: once the download worker's check has run, the check's outcome stands.
  void SetFirstState(int state);
  void Lock() override { platform::EnterCriticalSection(&m_lock); }
  void Unlock() override { platform::LeaveCriticalSection(&m_lock); }

  // The current state (0 to 5) and drawer, for the store's workers and for tests.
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
  CPlayFileMpeg4Parser* const m_parser;     // not owned
  IPlayFileDownload* const m_downloader;    // not owned
};
