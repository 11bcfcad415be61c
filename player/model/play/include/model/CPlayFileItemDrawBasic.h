// The frame drawer of a checked record file: a play time becomes a frame index (the frames
// taken as spread evenly over the file's span), the frame is fetched as a JPEG picture from
// the record store's reader and decoded into the monitor's back buffer. The check
// (IsValid) has the record store convert MPEG-4 and H.264 files into JPEG frames first, so
// only JPEG frames are ever read.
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

class CPlayFileItemDrawBasic final : public IPlayDrawer {
 public:
  // Creates the reader; a failed creation is silent (every later call then fails).
  CPlayFileItemDrawBasic(std::wstring path, std::int64_t begin, std::int64_t end);
  ~CPlayFileItemDrawBasic() override;
  CPlayFileItemDrawBasic(const CPlayFileItemDrawBasic&) = delete;
  CPlayFileItemDrawBasic& operator=(const CPlayFileItemDrawBasic&) = delete;

  // True, or throws kImageParseFailed when the frame cannot be fetched or decoded (the target
  // is then left without a bitmap if it had to give up its picture).
  bool PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds, IExternalMonitor* monitor) override;
  void DrawPlacard(QPainter*, int, int, IExternalMonitor*) override {}
  // The whole record file as the record store hands it out, read once and kept.
  void GetRawData(void** data, int* size, boost::shared_ptr<const CPlayRawData>* holder) override;
  bool IsReady() override { return true; }
  // Closes the file and forgets the frame; the raw bytes stay.
  void ReleaseResources() override;
  // Opens, converts to JPEG frames when needed, counts the frames; valid when there is one.
  bool IsValid() override;

  // The frame shown at a play time: 0 before the span, the last one from its end on.
  int FrameIndex(int seconds, int microseconds) const;
  int GetFrameCount() const;
  // Frames fetched from the reader so far (one per new frame index).
  int GetFetchCount() const { return m_fetches; }

 private:
  int FrameIndexLocked(int seconds, int microseconds) const;
  bool FetchFrame(int index);
  bool OpenLocked();

  const std::int64_t m_begin;
  const std::int64_t m_end;
  const std::wstring m_path;
  mutable std::mutex m_lock;  // guards the members below
  platform::CComPtr<IKesReadRecordFile> m_reader;
  platform::CComPtr<IStream> m_frame;
  int m_frameCount = 0;
  bool m_opened = false;
  boost::shared_ptr<const CPlayRawData> m_raw;
  int m_currentFrame = -1;
  std::atomic<int> m_fetches{0};
  MyCamera::CJpegDecoder m_decoder;
};
