/*
 * Reads a record file's audio into one global memory block on the first request and serves later
 * requests from that block. The mutex covers the load and the handout alike.
 */
#include "model/CPlayFileItemDrawBasic.h"

#include "recordstore/KesReadRecordFile.h"

#include <climits>

void CPlayFileItemDrawBasic::GetRawData(void** data, int* size, boost::shared_ptr<const CPlayRawData>* holder) {
  std::lock_guard<std::mutex> hold(m_lock);
  try {
    if (!m_raw) {
      if (!OpenLocked()) return;
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
      if (block == nullptr) return;
      ULARGE_INTEGER end{};
      HRESULT hr;
      {
        // The scope ends the stream before the block is freed or adopted; the 0 passed to
        // CreateStreamOnHGlobal leaves the block with this method.
        platform::CComPtr<IStream> stream;
        hr = CreateStreamOnHGlobal(block, 0, stream.Receive());
        if (SUCCEEDED(hr)) {
          IStream* target = stream.Get();
          platform::CBstr time;
          ULONG value = 0;
          hr = m_reader->getFrameData(0, KES_RECORD_FILE_FRAME_TYPE_AUDIO, &target, time.Receive(), &value);
          if (SUCCEEDED(hr)) hr = stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, &end);
        }
      }
      // Sizes are handed out as int, so larger ones fail.
      if (FAILED(hr) || end.QuadPart > ULONGLONG(INT_MAX)) {
        GlobalFree(block);
        return;
      }
      m_raw = CPlayRawData::Adopt(block, int(end.QuadPart));
      if (!m_raw) return;
    }
    if (data != nullptr) *data = const_cast<void*>(m_raw->Data());
    if (size != nullptr) *size = m_raw->Size();
    if (holder != nullptr) *holder = m_raw;
  } catch (...) {
  }
}
