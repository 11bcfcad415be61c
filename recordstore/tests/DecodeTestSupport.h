// Shared by the decoding tests: readers over the registered RecordStore module, the work
// folder where a reader puts its decoded files, and what a decoded reader hands out.
#pragma once

#include "ReaderTestSupport.h"
#include "recordfixture/PacketView.h"
#include "recordings/Recordings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace decodetest {

namespace fs = std::filesystem;
using recordings::Bytes;

inline constexpr HRESULT kUnexpected = HRESULT(0x80045015u);
inline constexpr HRESULT kInvalidArgument = HRESULT(0x80045016u);
inline constexpr HRESULT kNotOpen = HRESULT(0x80045019u);
inline constexpr HRESULT kOutOfRange = HRESULT(0x8004505Eu);
inline constexpr HRESULT kWriterFailure = HRESULT(0x8004752Fu);

inline constexpr auto kVideo = KES_RECORD_FILE_FRAME_TYPE_VIDEO;
inline constexpr auto kAudio = KES_RECORD_FILE_FRAME_TYPE_AUDIO;
inline constexpr auto kAll = KES_RECORD_FILE_FRAME_TYPE_ALL;
inline constexpr auto kJpeg = KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE_JPEG;
inline constexpr auto kPcm = KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE_PCM;
inline constexpr auto kAllFrames = KES_RECORD_FILE_SAMPLING_MODE_ALL_FRAME;
inline constexpr auto kKeyFrames = KES_RECORD_FILE_SAMPLING_MODE_I_FRAME;

// The folder of the test's own files.
inline fs::path Folder(const std::string& name) {
  const fs::path dir = fs::path(std::getenv("HOME")) / name;
  fs::create_directories(dir);
  return dir;
}

// The reader's per-file work folder: opened on this thread, a reader roots its work folders
// at KesRecFiles_<pid>_<tid> under the private runtime folder.
inline fs::path WorkFolder(const std::string& recordName) {
  return fs::path(std::getenv("XDG_RUNTIME_DIR")) /
         ("KesRecFiles_" + std::to_string(getpid()) + "_" + std::to_string(gettid())) /
         fs::path(recordName).stem();
}

// The names in a folder (empty when it does not exist).
inline std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline HRESULT Decode(IKesReadRecordFileEx* reader, KES_RECORD_FILE_FRAME_TYPE type = kAll,
                      KES_RECORD_FILE_SAMPLING_MODE mode = kAllFrames) {
  return reader->decodeRecordFile(type, kJpeg, kPcm, mode);
}

inline ULONG FrameNum(IKesReadRecordFile* reader, KES_RECORD_FILE_FRAME_TYPE type = kVideo) {
  ULONG n = 0xFFFFFFFF;
  EXPECT_EQ(reader->getFrameNum(&n, type), S_OK);
  return n;
}

// getFrameData of one frame: its bytes and result index.
struct CFrame {
  HRESULT hr = E_FAIL;
  Bytes bytes;
  ULONG result = 0xFFFFFFFF;
  std::wstring time;
};
inline CFrame FrameData(IKesReadRecordFile* reader, ULONG index, KES_RECORD_FILE_FRAME_TYPE type = kVideo) {
  CFrame frame;
  auto stream = recordtest::NewStream();
  IStream* raw = stream.Get();
  platform::CBstr time;
  frame.hr = reader->getFrameData(index, type, &raw, time.Receive(), &frame.result);
  frame.bytes = recordtest::StreamBytes(stream);
  frame.time = time.ToWide();
  return frame;
}

// Every frame's JPEG is the clip's picture sources[k] within minimum dB (luma when lumaOnly).
inline void ExpectPictures(IKesReadRecordFile* reader, const recordings::CVideoClip& clip,
                           const std::vector<int>& sources, double minimum) {
  ASSERT_EQ(FrameNum(reader), sources.size());
  const std::size_t size = std::size_t(clip.width) * std::size_t(clip.height) * 3;
  for (std::size_t k = 0; k < sources.size(); ++k) {
    recordings::CBgrPicture picture;
    const CFrame frame = FrameData(reader, ULONG(k));
    ASSERT_EQ(frame.hr, S_OK) << k;
    ASSERT_TRUE(recordings::DecodeJpeg(frame.bytes, picture)) << k;
    ASSERT_EQ(picture.width, clip.width);
    ASSERT_EQ(picture.height, clip.height);
    EXPECT_GE(recordings::Psnr(picture.bgr.data(), clip.Picture(std::size_t(sources[k])), size), minimum)
        << "picture " << k << " of source frame " << sources[k];
  }
}

// getFrameData of every source frame i gives the picture of source frame shown[i] (index
// shown[i] + offset in the clip) and reports shown[i] as its result.
inline void ExpectShown(IKesReadRecordFile* reader, const recordings::CVideoClip& clip,
                        const std::vector<int>& shown, int offset = 0) {
  const std::size_t size = std::size_t(clip.width) * std::size_t(clip.height) * 3;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    recordings::CBgrPicture picture;
    const CFrame frame = FrameData(reader, ULONG(i));
    ASSERT_EQ(frame.hr, S_OK) << i;
    EXPECT_EQ(frame.result, ULONG(shown[i])) << i;
    ASSERT_TRUE(recordings::DecodeJpeg(frame.bytes, picture)) << i;
    EXPECT_GE(recordings::Psnr(picture.bgr.data(), clip.Picture(std::size_t(shown[i] + offset)), size), 35.0)
        << "frame " << i << " showing source frame " << shown[i];
  }
}

inline std::vector<int> Range(int n, int step = 1, int first = 0) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(first + i * step);
  return v;
}

// An older recorder's MPEG-4 recording (record layout before 2.2, with "sdp.dat" beside it):
// the clip's frames, each followed by a 160-byte mu-law packet when muLaw is given.
inline fs::path WriteOlderRecording(const fs::path& path, const recordings::CVideoClip& clip,
                                    const std::vector<Bytes>& muLaw, bool sdp = true) {
  const recordfixture::CMpeg4Pieces pieces = recordfixture::SplitMpeg4Stream(clip.stream);
  recordfixture::CPacketRecording r;
  r.firstConfig = pieces.firstConfig;
  r.secondConfig = pieces.secondConfig;
  for (std::size_t i = 0; i < pieces.frames.size(); ++i) {
    const auto& f = pieces.frames[i];
    r.packets.push_back(recordfixture::CRecordingPacket::Video(f.kind, f.bytes, f.kind == 1 ? 0 : 1));
    if (i < muLaw.size()) r.packets.push_back(recordfixture::CRecordingPacket::Audio(muLaw[i]));
  }
  r.WriteTo(path);
  if (sdp) {
    std::ofstream(path.parent_path() / "sdp.dat", std::ios::binary)
        << "v=0\r\ns=Media Presentation\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
           "a=rtpmap:96 MP4V-ES/90000\r\na=fmtp:96 width=" << clip.width << ";height=" << clip.height
        << "\r\nm=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
  }
  return path;
}

}  // namespace decodetest
