// The frames of one record file drawn at play times, shared by the frame drawers of continuous
// and event recording: a play time becomes a frame index (the frames taken as spread evenly
// over the file's span), the frame is fetched as a JPEG picture from the record store's reader
// and decoded into the monitor's back buffer. The file is opened on the first fetch and stays
// open until ReleaseResources.
//
// The reader, the frame stream and the open state are guarded by the drawer's own lock:
// ReleaseResources comes from the view without the item lock.
#pragma once

#include "jpeg/JpegDecoder.h"
#include "model/IPlayDrawer.h"
#include "platform/com.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct IKesReadRecordFile;

class CPlayRecordFrameDrawer : public IPlayDrawer {
 public:
  ~CPlayRecordFrameDrawer() override;
  CPlayRecordFrameDrawer(const CPlayRecordFrameDrawer&) = delete;
  CPlayRecordFrameDrawer& operator=(const CPlayRecordFrameDrawer&) = delete;

  // True, or throws kImageParseFailed when the frame cannot be fetched or decoded (the target
  // is then left without a bitmap if it had to give up its picture).
  bool PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds, IExternalMonitor* monitor) override;
  void DrawPlacard(QPainter*, int, int, IExternalMonitor*) override {}
  bool IsReady() override { return true; }
  // Closes the file and forgets the frame.
  void ReleaseResources() override;

  // The frame shown at a play time: 0 before the span, the last one from its end on.
  int FrameIndex(int seconds, int microseconds) const;
  int GetFrameCount() const;
  // Frames fetched from the reader so far (one per new frame index).
  int GetFetchCount() const { return m_fetches; }

 protected:
  // Creates the reader; a failed creation is silent (every later call then fails).
  CPlayRecordFrameDrawer(std::wstring path, std::int64_t begin, std::int64_t end);

  // Opens the file, has the record store convert it to JPEG frames first when asked, counts
  // the video frames and closes it again; true when there is a frame.
  bool CheckFrames(bool convertToJpeg);
  // Under m_lock: opens the file unless it is open; false when it cannot be.
  bool OpenLocked();

  mutable std::mutex m_lock;  // guards the reader, the stream and the members below
  platform::CComPtr<IKesReadRecordFile> m_reader;

 private:
  int FrameIndexLocked(int seconds, int microseconds) const;
  bool FetchFrame(int index);

  const std::int64_t m_begin;
  const std::int64_t m_end;
  const std::wstring m_path;
  platform::CComPtr<IStream> m_frame;
  int m_frameCount = 0;
  bool m_opened = false;
  int m_currentFrame = -1;
  std::atomic<int> m_fetches{0};
  MyCamera::CJpegDecoder m_decoder;
};
