// The setting of the benchmarks that decode recordings: a private run folder and class
// registry, the record store registered, a core-library folder with the H.264 models, and a
// 1080p H.264 recording made by ffmpeg (testsrc2, libx264) written through the writer.
#pragma once

#include "platform/com.h"
#include "platform/text.h"
#include "recordings/Recordings.h"
#include "recordstore/CKesReadRecordFile.h"
#include "recordstore/KesReadRecordFile.h"

#include "BenchRecordStore.h"
#include "BenchSupport.h"

#include <cstdio>
#include <memory>
#include <string>

namespace bench {

class CDecodeSetting {
 public:
  explicit CDecodeSetting(const char* name) : m_name(name), m_temp(name) {}

  // False (with a message) when anything cannot be made.
  bool Prepare() {
    if (!m_temp) return false;
    const fs::path dir = m_temp.Path();
    if (!PrepareRecordStore(m_name, dir)) return false;
    m_library = std::make_unique<recordings::CCoreLibraryFolder>(dir / "KestraLib",
                                                                 std::vector<std::string>{"DecodeH264", "SoundG711"},
                                                                 recordings::models::All());
    return true;
  }

  // A 1080p recording of frames frames (key frame every 50) in the folder; empty on failure.
  // With clipOut, the clip comes with ffmpeg's bgr24 decode of its pictures (unless reference
  // is false: a minute of them would not fit in memory).
  fs::path Recording(int frames, recordings::CVideoClip* clipOut = nullptr, int gop = 50, int rate = 25,
                     bool reference = true) {
    const fs::path dir = m_temp.Path() / ("clip" + std::to_string(frames));
    fs::create_directories(dir);
    const std::string source = rate == 25 ? "" : "testsrc2=size=1920x1080:rate=" + std::to_string(rate);
    recordings::CVideoClip clip =
        recordings::MakeH264Clip(dir, frames, gop, 1920, 1080, clipOut != nullptr && reference, "", 25, source);
    const fs::path record = dir / "20240101120000_20240101120100.rec";
    if (recordings::WriteRecording(record, recordings::CRecording::Of(clip, u"H264", recordings::models::kH264G711,
                                                                      340)) != S_OK) {
      std::fprintf(stderr, "%s: cannot write the record file\n", m_name);
      return {};
    }
    if (clipOut) *clipOut = std::move(clip);
    return record;
  }

  // The camera minute: 1080p30 with a key frame every 30 frames (a second), 1,800 frames.
  static constexpr int kMinuteFrames = 1800;
  fs::path MinuteRecording(recordings::CVideoClip* clipOut) { return Recording(kMinuteFrames, clipOut, 30, 30, false); }

  const fs::path& Folder() const { return m_temp.Path(); }

 private:
  const char* m_name;
  TempFolder m_temp;
  std::unique_ptr<recordings::CCoreLibraryFolder> m_library;
};

// A reader over path, opened; null on failure.
inline platform::CComPtr<IKesReadRecordFileEx> OpenReader(const fs::path& path) {
  platform::CComPtr<IKesReadRecordFileEx> reader;
  if (platform::CreateInstance(CLSID_KesReadRecordFile, reader) != S_OK) return {};
  platform::CBstr name(platform::Utf8ToWide(path.string()));
  if (reader->openRecordFile(name) != S_OK) return {};
  return reader;
}

// A reader of this process's own record-store class (not the registered module's), whose
// decodes use at most decoders decoders (1: the serial road); opened on path, null on failure.
inline platform::CComPtr<IKesReadRecordFileEx> OpenReaderWithDecoders(const fs::path& path, unsigned decoders) {
  CKesReadRecordFile::SetParallelDecoders(decoders);
  platform::CComPtr<IKesReadRecordFileEx> reader;
  if (platform::CreateComObject<CKesReadRecordFile>(IID_IKesReadRecordFileEx, reader.ReceiveVoid()) != S_OK) return {};
  platform::CBstr name(platform::Utf8ToWide(path.string()));
  if (reader->openRecordFile(name) != S_OK) return {};
  return reader;
}

inline HRESULT DecodeAll(IKesReadRecordFileEx* reader) {
  return reader->decodeRecordFile(KES_RECORD_FILE_FRAME_TYPE_ALL, KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE_JPEG,
                                  KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE_PCM, KES_RECORD_FILE_SAMPLING_MODE_ALL_FRAME);
}

// The bytes of video frame index (getFrameData into a stream of its own); false on failure.
inline bool FrameBytes(IKesReadRecordFile* reader, ULONG index, recordings::Bytes& bytes) {
  platform::CComPtr<IStream> stream;
  if (CreateStreamOnHGlobal(nullptr, 1, stream.Receive()) != S_OK) return false;
  IStream* target = stream;
  BSTR time = nullptr;
  ULONG result = 0;
  if (reader->getFrameData(index, KES_RECORD_FILE_FRAME_TYPE_VIDEO, &target, &time, &result) != S_OK) return false;
  SysFreeString(time);
  LARGE_INTEGER zero{};
  ULARGE_INTEGER size{};
  stream->Seek(zero, STREAM_SEEK_CUR, &size);
  HGLOBAL block = nullptr;
  if (GetHGlobalFromStream(stream, &block) != S_OK) return false;
  const auto* data = static_cast<const std::uint8_t*>(GlobalLock(block));
  bytes.assign(data, data + size.QuadPart);
  GlobalUnlock(block);
  return true;
}

}  // namespace bench
