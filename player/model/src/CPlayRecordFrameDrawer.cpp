/*
 * Turns a play time into a frame of one record file and decodes that frame into an image.
 * CheckFrames comes first, because it sets the frame count on which the index calculation rests.
 * PrepareImage then computes the index, fetches the frame data from the reader into a memory
 * stream and decodes it. One mutex guards the reader, the stream and the open state; methods
 * ending in Locked, and FetchFrame, expect it to be held.
 */
#include "model/CPlayRecordFrameDrawer.h"

#include "model/PlacardPainter.h"
#include "recordstore/KesReadRecordFile.h"

#include <algorithm>
#include <climits>

CPlayRecordFrameDrawer::CPlayRecordFrameDrawer(std::wstring path, std::int64_t begin, std::int64_t end)
    : m_begin(begin), m_end(end), m_path(std::move(path)) {
  // If the reader cannot be created, m_reader stays empty; CheckFrames and OpenLocked test for
  // that and return false.
  platform::CreateInstance(CLSID_KesReadRecordFile, m_reader);
}

CPlayRecordFrameDrawer::~CPlayRecordFrameDrawer() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_frame.Reset();
  if (m_reader) m_reader->closeRecordFile();
  m_reader.Reset();
}

int CPlayRecordFrameDrawer::FrameIndex(int seconds, int microseconds) const {
  std::lock_guard<std::mutex> hold(m_lock);
  return FrameIndexLocked(seconds, microseconds);
}

int CPlayRecordFrameDrawer::GetFrameCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_frameCount;
}

int CPlayRecordFrameDrawer::FrameIndexLocked(int seconds, int microseconds) const {
  const int n = m_frameCount;
  // Without frames (the check did not pass) frame 0 is asked, and its fetch fails.
  if (n <= 0) return 0;
  // The end is exclusive: earlier times give the first frame, m_end and later the last. These
  // comparisons use the full 64 bits, before the arithmetic below drops to 32.
  if (std::int64_t{seconds} < m_begin) return 0;
  if (std::int64_t{seconds} >= m_end) return n - 1;
  // Milliseconds into the file over the frame duration rounded up, on the low 32 bits of the
  // times, as unsigned arithmetic so that no step can overflow.
  const std::uint32_t offset = (std::uint32_t(seconds) - std::uint32_t(m_begin)) * 1000u +
                               std::uint32_t(std::int32_t(microseconds) / 1000);
  // Ten seconds with 3 frames give (10000 + 2) / 3 = 3334, so the last millisecond, 9999, falls on
  // index 2. Rounded down to 3333, it would give 3, one past the last frame.
  const std::uint32_t step = ((std::uint32_t(m_end) - std::uint32_t(m_begin)) * 1000u + std::uint32_t(n) - 1u) /
                             std::uint32_t(n);
  // An empty or reversed span has already returned above, so a zero step can come only from 32-bit
  // wraparound; it must not reach the division.
  if (step == 0) return 0;
  const std::uint32_t index = offset / step;
  // Microseconds of a million or more can push the offset past the end, and the clamp keeps the
  // index on an existing frame.
  return index < std::uint32_t(n) ? int(index) : n - 1;
}

bool CPlayRecordFrameDrawer::OpenLocked() {
  // The file stays open between frames. A failed open leaves m_opened false, so the next fetch
  // tries again.
  if (!m_opened && m_reader) {
    const platform::CBstr path(m_path);
    if (SUCCEEDED(m_reader->openRecordFile(path))) m_opened = true;
  }
  return m_opened;
}

bool CPlayRecordFrameDrawer::FetchFrame(int index) {
  m_frame.Reset();
  if (!OpenLocked()) return false;
  platform::CComPtr<IStream> stream;
  // The 1 makes the stream own its memory block, which is freed with the last reference to the
  // stream. PrepareImage therefore unlocks the block but never frees it.
  if (FAILED(CreateStreamOnHGlobal(nullptr, 1, stream.Receive())) || !stream) return false;
  IStream* target = stream.Get();
  platform::CBstr time;
  ULONG value = 0;
  ++m_fetches;
  if (FAILED(m_reader->getFrameData(ULONG(index), KES_RECORD_FILE_FRAME_TYPE_VIDEO, &target, time.Receive(), &value)))
    return false;
  m_frame = stream;
  m_currentFrame = index;
  return true;
}

bool CPlayRecordFrameDrawer::PrepareImage(platform::CImage* target, int seconds, int microseconds, IExternalMonitor*) {
  if (target == nullptr) return false;
  std::lock_guard<std::mutex> hold(m_lock);
  const int index = FrameIndexLocked(seconds, microseconds);
  // The target is assumed to hold the last picture still; only its being non-empty is checked. The
  // caller must pass the same image from call to call.
  if (index == m_currentFrame && !target->IsNull()) return true;
  if (!FetchFrame(index)) throw kImageParseFailed;

  HGLOBAL block = nullptr;
  if (FAILED(GetHGlobalFromStream(m_frame, &block))) throw kImageParseFailed;
  // This is the size of the allocated block, which can be larger than the frame data written to
  // it.
  const SIZE_T size = GlobalSize(block);
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(block));
  bool decoded = false;
  try {
    // Straight into the target when it already has the picture's size; otherwise the
    // decoder's own picture, handed over below. libjpeg's failures arrive as camera errors.
    decoded = bytes != nullptr && m_decoder.Decode(target, bytes, size);
  } catch (...) {
    // The exception is held back so that the unlock below runs; the failure is then thrown as
    // kImageParseFailed.
    decoded = false;
  }
  if (bytes != nullptr) GlobalUnlock(block);
  if (!decoded) {
    // With the target emptied, the shortcut above does not apply, and the next call for this frame
    // fetches and decodes it again.
    placard::DestroyBitmap(target);
    throw kImageParseFailed;
  }
  if (m_decoder.DecodedIntoOwnPicture()) *target = m_decoder.TakePicture();
  return true;
}

void CPlayRecordFrameDrawer::ReleaseResources() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_frame.Reset();
  if (m_reader) m_reader->closeRecordFile();
  // No computed index is negative, so -1 forces a fetch on the next PrepareImage. The frame count
  // stays, and FrameIndex keeps working after the release.
  m_currentFrame = -1;
  m_opened = false;
}

bool CPlayRecordFrameDrawer::CheckFrames(bool convertToJpeg) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_reader) return false;
  const platform::CBstr path(m_path);
  if (FAILED(m_reader->openRecordFile(path))) return false;
  bool valid = false;
  // With convertToJpeg the reader must first convert the file, and the frames are counted only if
  // that succeeds. A file passes with at least one video frame.
  if (!convertToJpeg ||
      SUCCEEDED(m_reader->decodeRecordFile(KES_RECORD_FILE_FRAME_TYPE_ALL, KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE_JPEG,
                                           KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE_PCM,
                                           KES_RECORD_FILE_SAMPLING_MODE_ALL_FRAME))) {
    ULONG count = 0;
    const HRESULT hr = m_reader->getFrameNum(&count, KES_RECORD_FILE_FRAME_TYPE_VIDEO);
    // The reader's count is unsigned and is capped at INT_MAX, so the cast cannot make it
    // negative.
    m_frameCount = SUCCEEDED(hr) ? int(std::min<ULONG>(count, INT_MAX)) : 0;
    valid = SUCCEEDED(hr) && count != 0;
  }
  m_reader->closeRecordFile();
  // The file is closed now: a later frame or raw read opens it again.
  m_opened = false;
  m_currentFrame = -1;
  m_frame.Reset();
  return valid;
}
