// The bridge over the stand-in kit: its exports, the kit calls it makes and the callbacks it
// gives on the kit's thread.
#include "H264Clip.h"
#include "P2PTree.h"
#include "p2p/FrameInfo.h"
#include "p2p/p2p_kit.h"
#include "p2p/pcam.h"
#include "platform/library.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using p2p_test::Kit;
using p2p_test::MakeFrameInfo;

constexpr int kWaitMs = 5000;

struct AudioCall {
  int index, size, rate, bits, channels;
};
struct RgbCall {
  int index, bytes, width, height;
  std::vector<unsigned char> pixels;
};

// What the bridge called back, from the kit's thread.
struct Recorder {
  // Held on both sides: the callbacks append on the kit's thread while a test reads or clears on
  // its own.
  std::mutex lock;
  std::vector<AudioCall> audio;
  std::vector<std::vector<char>> video;
  std::vector<RgbCall> rgb;
  void Clear() {
    std::lock_guard guard(lock);
    audio.clear();
    video.clear();
    rgb.clear();
  }
};
// Global because the callbacks carry no user pointer through which a test could reach its own
// recorder. SetUp empties it, so counts start at zero in each test.
Recorder g_calls;

// Copies the bytes, so a test can compare them after the callback has returned, whatever becomes
// of the kit's buffer.
int OnVideo(int, const char* data, int size, int, int) {
  std::lock_guard guard(g_calls.lock);
  g_calls.video.emplace_back(data, data + size);
  return 0;
}
int OnAudio(int index, const char*, int size, int rate, int bits, int channels) {
  std::lock_guard guard(g_calls.lock);
  g_calls.audio.push_back({index, size, rate, bits, channels});
  return 0;
}
int OnRgb(int index, const unsigned char* pixels, int bytes, int width, int height) {
  std::lock_guard guard(g_calls.lock);
  g_calls.rgb.push_back({index, bytes, width, height, std::vector<unsigned char>(pixels, pixels + bytes)});
  return 0;
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = platform::LoadLibrary(tree_.Bridge().wstring());
    ASSERT_NE(module_, nullptr) << platform::GetLastLibraryError();
    Bind(initialize_, "pcam_Initialize");
    Bind(terminate_, "pcam_Terminate");
    Bind(setH264_, "pcam_SetCallbackFuncH264");
    Bind(setRgb_, "pcam_SetCallbackFuncRGB24");
    Bind(connect_, "pcam_ConnectCam");
    Bind(disconnect_, "pcam_DisConnectCam");
    Bind(state_, "pcam_GetConnectionState");
    Bind(toYuv_, "pcam_H264toYUV420");
    Bind(toRgb_, "pcam_YUV420toRGB24");
    // The tests compare exact call counts, so the kit's record and the recorder are emptied before
    // the bridge makes its first call.
    Kit().Reset();
    g_calls.Clear();
    ASSERT_EQ(initialize_(), 1);
  }
  void TearDown() override {
    // gtest runs TearDown even after a failed assertion in SetUp. Without a module the function
    // pointers are still null and must not be called.
    if (module_ == nullptr) return;
    // A hard-linked bridge is the same loaded module in the next test, so the callbacks are taken
    // back before terminating. The Drain then lets events still queued in the kit finish before
    // another test resets it.
    setH264_(nullptr, nullptr);
    setRgb_(nullptr, nullptr);
    EXPECT_EQ(terminate_(), 1);
    Kit().Drain(kWaitMs);
    // The module stays loaded, as the tree keeps every module it loaded: unloading it would
    // unload libavcodec's own dependencies with their process-wide allocations.
  }
  template <class F>
  void Bind(F& function, const char* name) {
    // F is deduced from the member, so the signature comes from the typedefs in pcam.h. The lookup
    // checks the name alone.
    function = reinterpret_cast<F>(platform::GetProcAddress(module_, name));
    ASSERT_NE(function, nullptr) << name;
  }
  // Connects the session and waits until the kit's status 2 has started its video.
  void Connect(int index) {
    // Each session has eight kit objects, the first at index * 8: session 6 starts at object 48.
    // This helper relies on the kit answering a connect by itself, so tests that call
    // SetAutoStatus(0) connect by hand instead.
    ASSERT_EQ(connect_(index, "UID-A", "secret"), 1);
    ASSERT_TRUE(Kit().WaitForCalls("apiStartVideo", index * 8, 1, kWaitMs));
    ASSERT_TRUE(Kit().Drain(kWaitMs));
    ASSERT_EQ(state_(index), p2p::kConnected);
  }
  // Sends 320 zero bytes as one PCM frame on the session's first object. Only the flags vary, so a
  // difference in the reported format comes from them.
  void PostPcm(int index, unsigned char flags) {
    const char block[320] = {};
    const auto info = MakeFrameInfo(p2p::kCodecPcm, flags);
    Kit().PostFrame(index * 8, block, sizeof block, info.bytes, sizeof info.bytes);
  }

  p2p_test::CP2PTree tree_;
  platform::HMODULE module_ = nullptr;
  PcamInitializeFn initialize_ = nullptr;
  PcamTerminateFn terminate_ = nullptr;
  PcamSetCallbackFuncH264Fn setH264_ = nullptr;
  PcamSetCallbackFuncRGB24Fn setRgb_ = nullptr;
  PcamConnectCamFn connect_ = nullptr;
  PcamDisConnectCamFn disconnect_ = nullptr;
  PcamGetConnectionStateFn state_ = nullptr;
  PcamH264toYUV420Fn toYuv_ = nullptr;
  PcamYUV420toRGB24Fn toRgb_ = nullptr;
};

TEST(FrameFlags, EveryRateIndex) {
  // Only nine rates are listed. The other 55 elements are zero by initialization, and the loop
  // reads a zero as the 8000 fallback.
  const int rates[64] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  for (int index = 0; index < 64; ++index) {
    const int expected = rates[index] != 0 ? rates[index] : 8000;
    EXPECT_EQ(p2p::SampleRateOfIndex(index), expected) << index;
  }
  p2p::FrameFormat format;
  EXPECT_FALSE(p2p::ReadFrameInfo(nullptr, 4, format));
  // Two bytes cover the codec id but not the flags, which are the third byte of a record.
  const char shortRecord[2] = {78, 0};
  EXPECT_FALSE(p2p::ReadFrameInfo(shortRecord, sizeof shortRecord, format));
}

TEST_F(BridgeTest, FrameFlagsGiveTheAudioFormat) {
  struct Case {
    unsigned char flags;
    int rate, bits, channels;
  };
  // The rate index is the flags shifted right by two. 0x0F gives index 3, hence 16000, and its two
  // low bits give 16 bits and two channels. 0x20 gives index 8, hence 48000, while 0x24 gives
  // index 9, which has no rate and falls back to 8000.
  const Case cases[] = {{0x0F, 16000, 16, 2}, {0x00, 8000, 8, 1}, {0x24, 8000, 8, 1}, {0x20, 48000, 8, 1}};
  setH264_(&OnVideo, &OnAudio);
  Connect(0);
  for (const Case& c : cases) PostPcm(0, c.flags);
  // A record too short for its flags is dropped.
  const char block[8] = {};
  const auto info = MakeFrameInfo(p2p::kCodecPcm, 0x0F);
  Kit().PostFrame(0, block, sizeof block, info.bytes, 2);
  ASSERT_TRUE(Kit().Drain(kWaitMs));
  std::lock_guard guard(g_calls.lock);
  // Four calls for five posted frames shows that the short record gave none. It also guards the
  // indexing below.
  ASSERT_EQ(g_calls.audio.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_calls.audio[i].index, 0);
    EXPECT_EQ(g_calls.audio[i].size, 320);
    EXPECT_EQ(g_calls.audio[i].rate, cases[i].rate);
    EXPECT_EQ(g_calls.audio[i].bits, cases[i].bits);
    EXPECT_EQ(g_calls.audio[i].channels, cases[i].channels);
  }
}

TEST_F(BridgeTest, StatusCodes) {
  struct Case {
    int code, bits;
    // Whether the session is first brought to connected by a status 2 with no bits, before the
    // code under test is posted.
    bool connectedFirst;
    bool disconnects;   // an asynchronous disconnection (state 0 on completion)
    int stateAfter;
  };
  // The first nine codes end the session, the next three leave it connected. Status 2 depends on
  // its bits: 1 or 4 keeps the session connecting, 8 connects it, as no bits at all do further
  // down.
  const Case cases[] = {
      {-19, 0, false, true, p2p::kNotConnected},   {-23, 0, true, true, p2p::kNotConnected},
      {-20019, 0, true, true, p2p::kNotConnected}, {-20016, 0, true, true, p2p::kNotConnected},
      {-20005, 0, true, true, p2p::kNotConnected}, {-42, 0, true, true, p2p::kNotConnected},
      {-22, 0, true, true, p2p::kNotConnected},    {-13, 0, true, true, p2p::kNotConnected},
      {-10, 0, true, true, p2p::kNotConnected},    {-20012, 0, true, false, p2p::kConnected},
      {-21, 0, true, false, p2p::kConnected},      {-20018, 0, true, false, p2p::kConnected},
      {2, 1, false, false, p2p::kConnecting},      {2, 4, false, false, p2p::kConnecting},
      {2, 8, false, false, p2p::kConnected},
  };
  Kit().SetAutoStatus(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    SCOPED_TRACE(c.bits);
    Kit().Reset();
    // Repeated after every Reset so that the statuses of a round are just the ones posted here. An
    // automatic status could connect the session before the code under test arrives.
    Kit().SetAutoStatus(0);
    ASSERT_EQ(connect_(3, "UID-S", "pw"), 1);
    EXPECT_EQ(state_(3), p2p::kConnecting);
    if (c.connectedFirst) {
      // Object 24 is the first of session 3.
      Kit().PostStatus(24, 2, 0);
      ASSERT_TRUE(Kit().Drain(kWaitMs));
      ASSERT_EQ(state_(3), p2p::kConnected);
    }
    Kit().PostStatus(24, c.code, c.bits);
    ASSERT_TRUE(Kit().Drain(kWaitMs));
    ASSERT_TRUE(Kit().Drain(kWaitMs));  // the completions the disconnection posted
    EXPECT_EQ(state_(3), c.stateAfter);
    // A disconnection begins on all eight objects of the session, so the count is eight or
    // nothing.
    EXPECT_EQ(Kit().CallCount("apiBeginDisconnect", -1), c.disconnects ? 8 : 0);
    // Video starts once if the session was connected at any point. The {2, 4} case never gets
    // there and expects 0, {2, 8} expects 1, and {-23, 0} expects 1 from its earlier connection.
    EXPECT_EQ(Kit().CallCount("apiStartVideo", 24), c.connectedFirst || c.stateAfter == p2p::kConnected ? 1 : 0);
    // Frees session 3 for the next round, since connecting a busy session answers 0.
    disconnect_(3);
    EXPECT_EQ(state_(3), p2p::kNotConnected);
  }
}

TEST_F(BridgeTest, SecondConnectOnABusySessionAnswersZero) {
  Kit().SetAutoStatus(0);
  ASSERT_EQ(connect_(1, "UID-B", "pw"), 1);
  EXPECT_EQ(connect_(1, "UID-B", "pw"), 0);  // connecting
  Kit().PostStatus(8, 2, 0);
  ASSERT_TRUE(Kit().Drain(kWaitMs));
  EXPECT_EQ(state_(1), p2p::kConnected);
  EXPECT_EQ(connect_(1, "UID-C", "pw"), 0);  // connected
  // One kit call for three attempts: the two refusals were decided in the bridge, whether the UID
  // was the same or another.
  EXPECT_EQ(Kit().CallCount("apiConnect", 8), 1);
  EXPECT_EQ(state_(1), p2p::kConnected);
}

TEST_F(BridgeTest, RefusedConnectAttemptLeavesTheSessionFree) {
  Kit().SetConnectResult(-6);
  EXPECT_EQ(connect_(2, "UID-R", "pw"), 0);
  EXPECT_EQ(state_(2), p2p::kNotConnected);
  Kit().SetConnectResult(0);
  // The answer 1 is the proof, as a session still held by the refused attempt would answer 0.
  EXPECT_EQ(connect_(2, "UID-R", "pw"), 1);
}

TEST_F(BridgeTest, IndexesOutsideTheTableAnswerZero) {
  EXPECT_EQ(state_(5), 0);  // never connected
  for (int index : {-1, 64, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(connect_(index, "UID", "pw"), 0);
    EXPECT_EQ(state_(index), 0);
    // Has no result to check, so the call only has to return.
    disconnect_(index);
    PcamYuvPicture picture{};
    const char data[8] = {0, 0, 0, 1, 0x65};
    EXPECT_EQ(toYuv_(index, data, sizeof data, &picture), 0);
    unsigned char rgb[12];
    EXPECT_EQ(toRgb_(index, &picture, rgb), 0);
  }
  // Counts over all objects, so neither the refused indexes nor the state query on session 5
  // created any.
  EXPECT_EQ(Kit().CallCount("apiCreateObj", -1), 0);
}

TEST_F(BridgeTest, OverlongCredentialsAreRefused) {
  // The limit lies between the two: 1023 characters pass and 1024 are refused, for the UID and the
  // password alike.
  const std::string longText(1024, 'x'), longest(1023, 'y');
  EXPECT_EQ(connect_(4, longText.c_str(), "pw"), 0);
  EXPECT_EQ(connect_(4, "UID", longText.c_str()), 0);
  EXPECT_EQ(Kit().CallCount("apiConnect", -1), 0);
  EXPECT_EQ(connect_(4, longest.c_str(), longest.c_str()), 1);
}

TEST_F(BridgeTest, SynchronousDisconnectEndsObjectZeroLast) {
  Connect(6);
  disconnect_(6);
  EXPECT_EQ(state_(6), p2p::kNotConnected);
  // This path uses apiDisconnect, once per object, where the kit's error statuses go through
  // apiBeginDisconnect.
  EXPECT_EQ(Kit().CallCount("apiDisconnect", -1), 8);
  EXPECT_EQ(Kit().CallCount("apiStopVideo", -1), 8);
  EXPECT_EQ(Kit().CallCount("apiReleaseObj", -1), 0);  // objects stay for the next connection
  Connect(6);
  // Still eight after the second connection, so the first one's objects were used again.
  EXPECT_EQ(Kit().CallCount("apiCreateObj", -1), 8);
}

// Channel lists: a count N and 8-byte entries whose third byte is the channel.
std::vector<char> ChannelList(int count, const std::vector<int>& channels, std::size_t size = 0) {
  std::vector<char> list(4 + 8 * channels.size(), 0);
  std::memcpy(list.data(), &count, 4);
  for (std::size_t i = 0; i < channels.size(); ++i) list[4 + 8 * i + 2] = static_cast<char>(channels[i]);
  if (size > list.size()) list.resize(size, 0);
  return list;
}

TEST_F(BridgeTest, ChannelListsConnectTheFurtherChannels) {
  Connect(2);
  const int base = 16;
  auto post = [&](const std::vector<char>& list) {
    Kit().PostAnswer(base, p2p::kAnswerChannelList, list.data(), static_cast<int>(list.size()));
  };
  post(ChannelList(1, {0}));               // one channel: nothing more
  post(ChannelList(3, {0, 5, 6}));         // three: channels 5 and 6 on objects 1 and 2
  // One connect came from Connect(2) and two from the second list. The waits below carry this
  // running total on.
  ASSERT_TRUE(Kit().WaitForCalls("apiConnect", -1, 3, kWaitMs));
  EXPECT_EQ(Kit().LastArgument("apiConnect", base + 1), 5);
  EXPECT_EQ(Kit().LastArgument("apiConnect", base + 2), 6);
  EXPECT_EQ(Kit().LastArgument("apiSetConnInfo", base + 1), 100 + base);  // the session's sid
  for (int i = 3; i < 8; ++i) EXPECT_EQ(Kit().CallCount("apiConnect", base + i), 0) << i;

  // N = 20 with twenty entries: the session has seven further objects.
  std::vector<int> twenty(20);
  for (int i = 0; i < 20; ++i) twenty[i] = i;
  // Channel 0 is already connected, and only objects 1 to 7 are left for the other nineteen, so
  // the total grows by seven.
  post(ChannelList(20, twenty));
  ASSERT_TRUE(Kit().WaitForCalls("apiConnect", -1, 3 + 7, kWaitMs));
  // N = 20 with two entries inside the answer, and an answer beyond 1024 bytes whose list is
  // inside its kept part: one and two further channels.
  post(ChannelList(20, {0, 9}));
  // Three entries take 28 bytes and the rest up to 4000 is padding, so cutting the answer at 1024
  // loses no channel.
  post(ChannelList(3, {0, 11, 12}, 4000));
  ASSERT_TRUE(Kit().WaitForCalls("apiConnect", -1, 3 + 7 + 1 + 2, kWaitMs));
  // A negative count must connect nothing, which cannot be waited for. The valid list after it
  // gives the wait an end, and the exact total of 14 below would show any extra connect.
  post(ChannelList(-5, {0, 1, 2}));
  post(ChannelList(2, {0, 13}));
  ASSERT_TRUE(Kit().WaitForCalls("apiConnect", -1, 3 + 7 + 1 + 2 + 1, kWaitMs));
  EXPECT_EQ(Kit().LastArgument("apiConnect", base + 1), 13);
  EXPECT_EQ(Kit().CallCount("apiConnect", -1), 14);
  EXPECT_EQ(Kit().LastOnKitThread("apiConnect", base + 1), 0);  // the worker's call
}

TEST_F(BridgeTest, RgbCallbackWithNullClearsTheAudioCallback) {
  setH264_(&OnVideo, &OnAudio);
  Connect(0);
  PostPcm(0, 0);
  ASSERT_TRUE(Kit().Drain(kWaitMs));
  // The setter answers with the callback it was given. Its second argument replaces the audio
  // callback set through setH264_, so the second PCM block is not recorded and the count stays at
  // 1.
  EXPECT_EQ(setRgb_(&OnRgb, nullptr), &OnRgb);
  PostPcm(0, 0);
  ASSERT_TRUE(Kit().Drain(kWaitMs));
  std::lock_guard guard(g_calls.lock);
  EXPECT_EQ(g_calls.audio.size(), 1u);
}

// One 1080p clip for the decoding tests, made once.
const h264_test::Clip& Clip1080() {
  static const h264_test::Clip clip = [] {
    h264_test::ClipOptions options;
    options.width = 1920;
    options.height = 1080;
    options.frames = 3;
    // As long as the clip, so the first unit is the key frame and the later ones need it.
    // OnlyTheVideoCallbackDecodesNothing depends on that.
    options.gop = 3;
    return h264_test::MakeClip(options);
  }();
  return clip;
}

// ffmpeg's rgb24 decode of the clip, frame by frame.
std::vector<std::vector<std::uint8_t>> FfmpegRgb(const h264_test::Clip& clip) {
  media_test::TempDir dir;
  media_test::WriteFile(dir.File("c.h264"), clip.stream);
  media_test::RunOrFail("ffmpeg -nostdin -hide_banner -loglevel error -y -i " + dir.File("c.h264") +
                        " -pix_fmt rgb24 -f rawvideo " + dir.File("c.rgb"));
  const auto all = media_test::ReadFile(dir.File("c.rgb"));
  const std::size_t frame = std::size_t(clip.width) * clip.height * 3;
  std::vector<std::vector<std::uint8_t>> frames;
  // A 1080p frame is 1920 * 1080 * 3 = 6220800 bytes. A remainder shorter than a frame is left
  // out, so the callers' index checks rest on whole frames.
  for (std::size_t at = 0; at + frame <= all.size(); at += frame)
    frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + frame));
  return frames;
}

// Largest gap between two bytes at the same place. The length comes from b, so a must hold at
// least as many bytes; an empty b gives 0.
int MaxDifference(const unsigned char* a, const std::vector<std::uint8_t>& b) {
  int worst = 0;
  for (std::size_t i = 0; i < b.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

TEST_F(BridgeTest, DecodesLikeFfmpegRgb24) {
  const auto& clip = Clip1080();
  ASSERT_EQ(clip.width, 1920);
  ASSERT_EQ(clip.height, 1080);
  const auto reference = FfmpegRgb(clip);
  ASSERT_EQ(reference.size(), clip.accessUnits.size());
  // Decoding needs the session's decoder but no connection, so the session stays connecting
  // throughout.
  Kit().SetAutoStatus(0);
  ASSERT_EQ(connect_(7, "UID-D", "pw"), 1);  // makes the session's decoder
  std::vector<unsigned char> rgb(std::size_t(1920) * 1080 * 3);
  for (std::size_t i = 0; i < clip.accessUnits.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& unit = clip.accessUnits[i];
    PcamYuvPicture picture{};
    // Each unit must give its picture at once, which keeps picture i in step with reference frame
    // i.
    ASSERT_EQ(toYuv_(7, reinterpret_cast<const char*>(unit.data()), int(unit.size()), &picture), 1);
    ASSERT_EQ(picture.width, 1920);
    ASSERT_EQ(picture.height, 1080);
    ASSERT_EQ(toRgb_(7, &picture, rgb.data()), 1);
    // One step per colour value is allowed for rounding between the two conversions.
    EXPECT_LE(MaxDifference(rgb.data(), reference[i]), 1);
  }
  EXPECT_EQ(toRgb_(7, nullptr, rgb.data()), 0);
}

TEST_F(BridgeTest, RgbCallbackGetsTheDecodedFrames) {
  const auto& clip = Clip1080();
  const auto reference = FfmpegRgb(clip);
  setRgb_(&OnRgb, nullptr);
  Connect(0);
  const auto info = MakeFrameInfo(p2p::kCodecH264);
  for (const auto& unit : clip.accessUnits)
    Kit().PostFrame(0, unit.data(), int(unit.size()), info.bytes, sizeof info.bytes);
  // Longer than kWaitMs because the frames are decoded, converted and copied before the kit's
  // queue is empty.
  ASSERT_TRUE(Kit().Drain(20000));
  std::lock_guard guard(g_calls.lock);
  ASSERT_EQ(g_calls.rgb.size(), clip.accessUnits.size());
  for (std::size_t i = 0; i < g_calls.rgb.size(); ++i) {
    EXPECT_EQ(g_calls.rgb[i].width, 1920);
    EXPECT_EQ(g_calls.rgb[i].height, 1080);
    EXPECT_EQ(g_calls.rgb[i].bytes, 1920 * 1080 * 3);
    EXPECT_LE(MaxDifference(g_calls.rgb[i].pixels.data(), reference[i]), 1);
  }
}

TEST_F(BridgeTest, OnlyTheVideoCallbackDecodesNothing) {
  // The session's decoder sees the key frame only when the bridge decodes; a following frame
  // then gives a picture through pcam_H264toYUV420, else none.
  const auto& clip = Clip1080();
  const auto info = MakeFrameInfo(p2p::kCodecH264);
  const auto& key = clip.accessUnits[0];
  const auto& next = clip.accessUnits[1];
  setH264_(&OnVideo, nullptr);
  Connect(0);
  Kit().PostFrame(0, key.data(), int(key.size()), info.bytes, sizeof info.bytes);
  ASSERT_TRUE(Kit().Drain(kWaitMs));
  {
    std::lock_guard guard(g_calls.lock);
    ASSERT_EQ(g_calls.video.size(), 1u);
    EXPECT_EQ(g_calls.video[0], std::vector<char>(key.begin(), key.end()));
  }
  PcamYuvPicture picture{};
  // With no RGB callback the key frame was only passed on, so this frame has nothing to refer to
  // and gives no picture.
  EXPECT_EQ(toYuv_(0, reinterpret_cast<const char*>(next.data()), int(next.size()), &picture), 0);

  setRgb_(&OnRgb, nullptr);
  // A second session brings its own decoder, as the one of session 0 has already been fed a frame
  // without its key.
  Connect(1);
  Kit().PostFrame(8, key.data(), int(key.size()), info.bytes, sizeof info.bytes);
  ASSERT_TRUE(Kit().Drain(kWaitMs));
  EXPECT_EQ(toYuv_(1, reinterpret_cast<const char*>(next.data()), int(next.size()), &picture), 1);
}

TEST_F(BridgeTest, TerminateReleasesTheObjectsAndInitializeStartsAgain) {
  Connect(0);
  EXPECT_EQ(terminate_(), 1);
  EXPECT_EQ(state_(0), p2p::kNotConnected);
  EXPECT_EQ(Kit().CallCount("apiReleaseObj", -1), 8);
  EXPECT_EQ(Kit().CallCount("apiDisconnect", -1), 8);
  ASSERT_EQ(initialize_(), 1);
  Connect(0);
  // Eight objects for each of the two connections: terminating released the first set, whereas a
  // plain disconnect would have kept it.
  EXPECT_EQ(Kit().CallCount("apiCreateObj", -1), 16);
}

}  // namespace
