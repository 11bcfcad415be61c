// Decoding by closed groups on several decoders gives, frame for frame, what one decoder
// gives: the same JPEG bytes, result indices and times, for H.264 and MPEG-4 recordings made
// by ffmpeg with various key-frame patterns, and for a recording with a damaged group. The
// planner's groups are checked on the same clips.
#include "DecodeTestSupport.h"
#include "recordstore/CDecodeGroupPlanner.h"
#include "recordstore/CKesReadRecordFile.h"
#include "recordstore/CParallelFrameDecoder.h"
#include "testhost/ThreadCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

using namespace decodetest;
using platform::CComPtr;
namespace models = recordings::models;

constexpr int kWidth = 160, kHeight = 112;

// MPEG-4 Part 2 with two B-VOPs between references; with closed, every GOV is closed. Each
// stored frame is one VOP with the headers and GOV that precede it in the stream.
//   ffmpeg -f lavfi -i testsrc2=size=160x112:rate=10 -frames:v N -c:v mpeg4 -q:v 3 -bf 2
//          -g GOP [-flags +cgop -sc_threshold 1000000000] -f m4v clip.m4v
recordings::CVideoClip MakeBidirectionalMpeg4Clip(const fs::path& folder, int frames, int gop, bool closed) {
  const fs::path path = folder / "bidirectional.m4v";
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
                              std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=10 -frames:v " +
                              std::to_string(frames) + " -c:v mpeg4 -q:v 3 -bf 2 -g " + std::to_string(gop) +
                              (closed ? " -flags +cgop -sc_threshold 1000000000" : "") + " -f m4v '" +
                              path.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed");
  const Bytes s = recordings::ReadFile(path);
  recordings::CVideoClip clip;
  clip.width = kWidth;
  clip.height = kHeight;
  Bytes headers, pending;
  std::size_t begin = 0;
  const auto end = [&](std::size_t at) {
    for (std::size_t k = at; k + 3 < s.size(); ++k)
      if (s[k] == 0 && s[k + 1] == 0 && s[k + 2] == 1) return k;
    return s.size();
  };
  while (begin + 3 < s.size()) {
    const std::size_t next = end(begin + 3);
    const std::uint8_t code = s[begin + 3];
    pending.insert(pending.end(), s.begin() + std::ptrdiff_t(begin), s.begin() + std::ptrdiff_t(next));
    if (code == 0xB6) {
      clip.key.push_back((s[begin + 4] >> 6) == 0);
      clip.frames.push_back(std::move(pending));
      pending.clear();
    } else if (code != 0xB3 && clip.frames.empty()) {
      headers.insert(headers.end(), s.begin() + std::ptrdiff_t(begin), s.begin() + std::ptrdiff_t(next));
    }
    begin = next;
  }
  if (int(clip.frames.size()) != frames) throw std::runtime_error("unexpected MPEG-4 clip from ffmpeg");
  std::string base64;
  {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t k = 0; k < headers.size(); k += 3) {
      const std::uint32_t v = (std::uint32_t(headers[k]) << 16) |
                              (k + 1 < headers.size() ? std::uint32_t(headers[k + 1]) << 8 : 0) |
                              (k + 2 < headers.size() ? headers[k + 2] : 0);
      base64 += kAlphabet[(v >> 18) & 63];
      base64 += kAlphabet[(v >> 12) & 63];
      base64 += k + 1 < headers.size() ? kAlphabet[(v >> 6) & 63] : '=';
      base64 += k + 2 < headers.size() ? kAlphabet[v & 63] : '=';
    }
  }
  clip.decode = {{u"DecodeParam.sequence_header", std::u16string(base64.begin(), base64.end())}};
  return clip;
}

// Everything a decoded reader answers about the source's frames.
struct CDecoded {
  ULONG frames = 0;
  std::vector<CFrame> answers;
};

class DecodeInGroupsTest : public testing::Test {
 protected:
  static CComPtr<IKesReadRecordFileEx> NewReader() {
    CComPtr<IKesReadRecordFileEx> reader;
    EXPECT_EQ(platform::CreateComObject<CKesReadRecordFile>(IID_IKesReadRecordFileEx, reader.ReceiveVoid()), S_OK);
    return reader;
  }
  static void SetUpTestSuite() {
    recordtest::RegisterRecordStore();
    library_ = new recordings::CCoreLibraryFolder(Folder("kestralib") / "KestraLib", models::Modules(),
                                                  models::All());
  }
  static void TearDownTestSuite() {
    delete library_;
    CKesReadRecordFile::SetParallelDecoders(0);
  }
  void SetUp() override {
    setenv("TZ", "JST-9", 1);
    tzset();
  }

  static fs::path Write(const std::string& name, const recordings::CVideoClip& clip, const std::u16string& format,
                        std::uint32_t model) {
    const recordings::CRecording r = recordings::CRecording::Of(clip, format, model, 340);
    const fs::path path = Folder("groups") / name;
    fs::remove(path);
    EXPECT_EQ(recordings::WriteRecording(path, r), S_OK);
    return path;
  }

  // Decodes the recording with at most decoders decoders (1: the serial road).
  static CDecoded DecodeWith(const fs::path& path, unsigned decoders, KES_RECORD_FILE_SAMPLING_MODE mode,
                             std::size_t sourceFrames) {
    CKesReadRecordFile::SetParallelDecoders(decoders);
    CComPtr<IKesReadRecordFileEx> reader = NewReader();
    CDecoded decoded;
    EXPECT_EQ(recordtest::Open(reader, path), S_OK);
    EXPECT_EQ(Decode(reader, kVideo, mode), S_OK);
    decoded.frames = FrameNum(reader);
    for (std::size_t i = 0; i < sourceFrames; ++i) decoded.answers.push_back(FrameData(reader, ULONG(i)));
    return decoded;
  }

  // The parallel road's answers are the serial road's, for both sampling modes.
  static void ExpectSameAsSerial(const fs::path& path, std::size_t sourceFrames, bool pictures = true) {
    for (auto mode : {kAllFrames, kKeyFrames}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode);
      const CDecoded serial = DecodeWith(path, 1, mode, sourceFrames);
      const CDecoded parallel = DecodeWith(path, 4, mode, sourceFrames);
      if (pictures) {
        EXPECT_GT(serial.frames, 0u);
      }
      EXPECT_EQ(parallel.frames, serial.frames);
      ASSERT_EQ(parallel.answers.size(), serial.answers.size());
      for (std::size_t i = 0; i < serial.answers.size(); ++i) {
        EXPECT_EQ(parallel.answers[i].hr, serial.answers[i].hr) << i;
        EXPECT_EQ(parallel.answers[i].result, serial.answers[i].result) << i;
        EXPECT_EQ(parallel.answers[i].time, serial.answers[i].time) << i;
        EXPECT_TRUE(parallel.answers[i].bytes == serial.answers[i].bytes) << "frame " << i;
      }
    }
  }

  static std::vector<std::uint32_t> Groups(const recordings::CVideoClip& clip, CDecodeGroupPlanner::Codec codec,
                                           std::uint32_t* overlap = nullptr) {
    CDecodeGroupPlanner planner(codec);
    for (std::size_t i = 0; i < clip.frames.size(); ++i)
      planner.Add(clip.frames[i].data(), clip.frames[i].size(), clip.key[i]);
    const CDecodeGroupPlanner::Plan plan = planner.Finish(8);
    if (overlap) *overlap = plan.overlap;
    return plan.starts;
  }

  static recordings::CCoreLibraryFolder* library_;
};

recordings::CCoreLibraryFolder* DecodeInGroupsTest::library_ = nullptr;

TEST_F(DecodeInGroupsTest, H264KeyFramePatterns) {
  struct CCase {
    const char* name;
    int frames, gop;
    std::string extra, source;
    std::vector<std::uint32_t> groups;
    bool pictures = true;
  };
  const std::string sceneCut = "testsrc2=size=160x112:rate=25:d=0.4[a];smptebars=size=160x112:rate=25:d=2[b];[a][b]concat";
  const CCase cases[] = {
      {"every30", 64, 30, "", "", {0, 30, 60}},
      {"every7", 40, 7, "", "", {0, 14, 28}},
      {"onlyFirst", 40, 1000, "", "", {0}},
      // B frames reorder: one decoder does all (and the low-delay decoder gives no picture).
      {"bFrames", 40, 10, "-bf 2", "", {0}, false},
      // A scene cut before the next key frame is due gives a non-IDR I frame at 10.
      {"nonIdrIntra", 40, 20, "-sc_threshold 40", sceneCut, {0, 20}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    const recordings::CVideoClip clip =
        recordings::MakeH264Clip(Folder("clip"), c.frames, c.gop, kWidth, kHeight, false, c.extra, 25, c.source);
    EXPECT_EQ(Groups(clip, CDecodeGroupPlanner::Codec::kH264), c.groups);
    ExpectSameAsSerial(Write(std::string(c.name) + ".rec", clip, u"H264", models::kH264G711), clip.frames.size(),
                       c.pictures);
  }
}

TEST_F(DecodeInGroupsTest, Mpeg4WithAndWithoutBidirectionalVops) {
  const fs::path dir = Folder("clip");
  struct CCase {
    const char* name;
    recordings::CVideoClip clip;
    std::vector<std::uint32_t> groups;
    std::uint32_t overlap;
  };
  const CCase cases[] = {
      {"noB", recordings::MakeMpeg4Clip(dir, 40, 10, kWidth, kHeight), {0, 10, 20, 30}, 0},
      // Closed GOVs: the groups start there, and each group's decoder also takes the next
      // group's first frame, whose picture is its last one.
      {"closedB", MakeBidirectionalMpeg4Clip(dir, 40, 10, true), {0, 10, 20, 30}, 1},
      // Open GOVs: B-VOPs refer back over the I-VOP, so one decoder does all.
      {"openB", MakeBidirectionalMpeg4Clip(dir, 40, 10, false), {0}, 1},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t overlap = 9;
    EXPECT_EQ(Groups(c.clip, CDecodeGroupPlanner::Codec::kMpeg4, &overlap), c.groups);
    EXPECT_EQ(overlap, c.overlap);
    ExpectSameAsSerial(Write(std::string(c.name) + ".rec", c.clip, u"Mpeg4", models::kMpeg4G711),
                       c.clip.frames.size());
  }
}

TEST_F(DecodeInGroupsTest, ADamagedGroupSpoilsOnlyItsOwnFrames) {
  recordings::CVideoClip clip = recordings::MakeH264Clip(Folder("clip"), 40, 10, kWidth, kHeight, false);
  const fs::path intact = Write("intact.rec", clip, u"H264", models::kH264G711);
  // Garbage in the middle of frame 15's slice data: the decoder conceals, or drops the frame.
  Bytes& frame = clip.frames[15];
  for (std::size_t k = frame.size() / 3; k < frame.size() * 2 / 3; ++k) frame[k] = std::uint8_t(k * 131);
  const fs::path damaged = Write("damaged.rec", clip, u"H264", models::kH264G711);
  ExpectSameAsSerial(damaged, clip.frames.size());

  const CDecoded good = DecodeWith(intact, 4, kAllFrames, clip.frames.size());
  const CDecoded bad = DecodeWith(damaged, 4, kAllFrames, clip.frames.size());
  for (std::size_t i = 0; i < clip.frames.size(); ++i) {
    if (i >= 10 && i < 20) continue;
    EXPECT_TRUE(good.answers[i].bytes == bad.answers[i].bytes) << "frame " << i;
  }
  bool spoiled = false;
  for (std::size_t i = 15; i < 20; ++i) spoiled = spoiled || good.answers[i].bytes != bad.answers[i].bytes;
  EXPECT_TRUE(spoiled);
}

// --- Errors, stop and memory -------------------------------------------------------------------

TEST_F(DecodeInGroupsTest, AGroupThatCannotBeEncodedFailsTheDecodeAsTheSerialRoadDoes) {
  // Flat grey, then from frame 20 on noise, whose 720p JPEGs do not fit a 512 KiB buffer.
  const recordings::CVideoClip clip = recordings::MakeH264Clip(
      Folder("noise"), 28, 4, 1280, 720, false,
      "-vf geq=lum='if(gte(N\\,20)\\,random(1)*255\\,128)':cb=128:cr=128 -qp 10");
  const std::string name = "20240101120000_20240101120059.rec";
  const fs::path path = Write(name, clip, u"H264", models::kH264G711);
  const int before = KestraTest::SettledThreadCount();
  for (unsigned decoders : {1u, 4u}) {
    SCOPED_TRACE(decoders);
    CKesReadRecordFile::SetParallelDecoders(decoders);
    CComPtr<IKesReadRecordFileEx> reader = NewReader();
    ASSERT_EQ(recordtest::Open(reader, path), S_OK);
    ASSERT_EQ(reader->setBufferSizeForEncodingToJpeg(1000), S_OK);  // 524,288 bytes
    EXPECT_EQ(Decode(reader, kVideo), kUnexpected);
    EXPECT_EQ(KestraTest::SettledThreadCount(), before);
    EXPECT_TRUE(Names(WorkFolder(name)).empty());
    EXPECT_EQ(FrameData(reader, 0).hr, kUnexpected);  // still the H.264 file
    EXPECT_EQ(reader->setBufferSizeForEncodingToJpeg(2'097'152), S_OK);
  }
}

TEST_F(DecodeInGroupsTest, CancelStopsEveryDecoderAndServesTheFramesWrittenSoFar) {
  constexpr int kLong = 600;
  const recordings::CVideoClip clip = recordings::MakeH264Clip(Folder("long"), kLong, 30, 640, 480, false);
  const fs::path path = Write("20240101120000_20240101120059_long.rec", clip, u"H264", models::kH264G711);
  CKesReadRecordFile::SetParallelDecoders(4);
  CComPtr<IKesReadRecordFileEx> reader = NewReader();
  ASSERT_EQ(recordtest::Open(reader, path), S_OK);
  const int before = KestraTest::SettledThreadCount();
  std::chrono::steady_clock::time_point cancelled;
  // Cancelled once the decoded file holds a few pictures (or after ten seconds).
  const fs::path folder = WorkFolder(path.filename().string());  // of this thread's reader
  std::thread canceller([&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (bool written = false; !written && std::chrono::steady_clock::now() < limit;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(folder, ec))
        written = written || (entry.is_regular_file(ec) && entry.file_size(ec) > 200'000);
    }
    cancelled = std::chrono::steady_clock::now();
    EXPECT_EQ(reader->CancelDecode(), S_OK);
  });
  const HRESULT hr = Decode(reader, kVideo);
  const auto returned = std::chrono::steady_clock::now();
  canceller.join();
  ASSERT_EQ(hr, S_OK);
  // The decoders stop within the frame each is at, and none is left running.
  EXPECT_LT(returned - cancelled, std::chrono::seconds(2));
  EXPECT_EQ(KestraTest::SettledThreadCount(), before);
  const ULONG partial = FrameNum(reader);
  EXPECT_GT(partial, 0u);
  EXPECT_LT(partial, ULONG(kLong));
  for (ULONG i : {0u, partial - 1}) {
    const CFrame frame = FrameData(reader, i);
    EXPECT_EQ(frame.hr, S_OK);
    EXPECT_EQ(frame.result, i);
    recordings::CBgrPicture picture;
    EXPECT_TRUE(recordings::DecodeJpeg(frame.bytes, picture));
  }
}

TEST(ParallelFrameDecoder, DecodersAndQueuedPicturesFitTheMemoryBound) {
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_EQ(CParallelFrameDecoder::SuitedDecoders(160, 112, 2u << 20), std::min(processors, 16u));
  for (auto [width, height] : {std::pair{1920u, 1080u}, {3840u, 2160u}, {7680u, 4320u}}) {
    SCOPED_TRACE(width);
    const unsigned n = CParallelFrameDecoder::SuitedDecoders(width, height, 16u << 20);
    ASSERT_GE(n, 1u);
    const std::uint64_t decoders = n * CParallelFrameDecoder::DecoderBytes(width, height, 16u << 20);
    const std::uint64_t queue = CParallelFrameDecoder::QueueBytes(n, width, height, 16u << 20);
    EXPECT_GE(queue, CParallelFrameDecoder::kMemoryBound / 8);
    if (n > 1) {
      EXPECT_LE(decoders + queue, CParallelFrameDecoder::kMemoryBound / 8 * 7);
    }
  }
  // Pictures of 8K: one decoder, the serial road.
  EXPECT_EQ(CParallelFrameDecoder::SuitedDecoders(7680, 4320, 16u << 20), 1u);
}

}  // namespace
