// LiveRtpMulticast.so through the test host against the RTSP test peer, which listens on
// 127.0.0.1:554 inside the test's own network namespace: the journal of each medium, the
// frames (Annex B that ffmpeg decodes without a complaint), the decoder parameters, the stop.
#include "KestraLib/Exception.h"
#include "netns/NetNamespace.h"
#include "rtsppeer/RtspPeer.h"
#include "testhost/TestHost.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <typeinfo>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace KestraLib;
using KestraTest::Call;
using KestraTest::Stream;
using namespace std::chrono_literals;

CNetworkConfig Network(const std::wstring& server = L"127.0.0.1") {
  CNetworkConfig network(server, 8554, L"", L"");  // the port is not read: 554 always
  network.SetTimeout(5);
  network.SetBufSize(5000000);
  network.SetUDPStartPort(40000);
  network.SetUDPEndPort(40100);
  network.SetRtpKeepBufSize(4000000);
  return network;
}

std::string Message(const KestraTest::CCallRecord& record) {
  if (!record.error) return "";
  const CException* e = record.ErrorAs<CException>();
  if (!e) return record.error->what();
  const std::wstring text = e->GetWideMessage() ? e->GetWideMessage() : L"";
  return std::string(typeid(*e).name()) + ": " + std::string(text.begin(), text.end());
}

bool IsTeardownRefused(const KestraTest::CCallRecord& record) {
  const CException* e = record.ErrorAs<CException_CameraError>();
  return e && std::wstring(e->GetWideMessage()).find(L"ErrorCode:460") != std::wstring::npos;
}

struct CRunResult {
  std::string videoDump, audioDump;  // the frame dumps and their indexes beside them
  std::vector<Call> motion, audio;
  std::vector<KestraTest::CCallRecord> motionRecords, audioRecords;
};

// One acquisition of the module with both media, stopped after `frames` video frames.
CRunResult Acquire(const std::wstring& module, const ParameterMap& parameters, const CMotionConfig& motion,
                   std::size_t frames, const std::string& folder, const std::wstring& server = L"127.0.0.1") {
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(module);
  taker->Initialize(parameters, {IBinaryTakerLive::enFuncCode::MotionAudio}, {}, nullptr, Network(server), motion,
                    CImageConfig(), CAudioConfig(L"AAC", L"RTP"));
  std::unique_ptr<IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, host.MotionCallback(), true, host.AudioCallback(), true);
  EXPECT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, frames, 20s));
  EXPECT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  CRunResult result;
  result.videoDump = folder + "/video.h264";
  result.audioDump = folder + "/audio.aac";
  EXPECT_TRUE(KestraTest::WriteFrameDump(host.Journal(), Stream::Motion, result.videoDump, result.videoDump + ".index"));
  EXPECT_TRUE(KestraTest::WriteFrameDump(host.Journal(), Stream::Audio, result.audioDump, result.audioDump + ".index"));
  result.motion = host.Journal().Calls(Stream::Motion);
  result.audio = host.Journal().Calls(Stream::Audio);
  result.motionRecords = host.Journal().Records(Stream::Motion);
  result.audioRecords = host.Journal().Records(Stream::Audio);
  thread.reset();
  return result;
}

// The calls with the frames folded into one Binary.
std::vector<Call> Folded(const std::vector<Call>& calls) {
  std::vector<Call> out;
  for (Call call : calls)
    if (call != Call::Binary || out.empty() || out.back() != Call::Binary) out.push_back(call);
  return out;
}

std::size_t CountOf(const std::vector<Call>& calls, Call call) {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

class LiveRtp : public ::testing::TestWithParam<const char*> {};

TEST_P(LiveRtp, H264AndAacEndToEnd) {
  KESTRA_IN_OWN_NETNS();
  const bool multicast = std::string(GetParam()) == "multicast";
  media_test::TempDir dir;
  const auto video = rtsppeer::MakeMedia(dir.File(""), "h264", 4);
  const auto sound = rtsppeer::MakeMedia(dir.File(""), "aac", 4);
  ASSERT_FALSE(video.empty());
  ASSERT_FALSE(sound.empty());
  // One medium per mount: the peer refuses the TEARDOWN of one track of a two-track media
  // (460, aggregate only), which a split acquisition sends. Multicast comes from a peer in a
  // namespace of its own, as from a camera on another host.
  rtsppeer::CRtspPeer peer({{"/v", "h264", video}, {"/a", "aac", sound}},
                           {.port = 554, .transport = GetParam(), .linkedNamespace = multicast});
  const ParameterMap parameters{
      {L"object", L"/v"}, {L"object_audio", L"/a"}, {L"multicast", multicast ? L"TRUE" : L"false"}};
  const std::wstring server(peer.Address().begin(), peer.Address().end());
  const CRunResult run = Acquire(L"LiveRtpMulticast", parameters, CMotionConfig(L"H264", L"RTP", 50, 320, 240), 40,
                                 dir.File(""), server);

  // The peer answers the TEARDOWN of a track (the session's control) with 460 (aggregate
  // only), and a failed TEARDOWN after a stop is the end's error; a camera that takes it ends
  // with OnEnterCleanup and no error.
  const std::vector<Call> expected{Call::ThreadStart, Call::EnterEnable, Call::EnterConnect, Call::ConfigChange,
                                   Call::EnterWork,   Call::Binary,      Call::ThreadStop};
  EXPECT_EQ(Folded(run.motion), expected);
  EXPECT_EQ(Folded(run.audio), expected);
  EXPECT_TRUE(IsTeardownRefused(run.motionRecords.back())) << Message(run.motionRecords.back());
  EXPECT_TRUE(IsTeardownRefused(run.audioRecords.back())) << Message(run.audioRecords.back());

  // The motion configuration: the parameter sets of the description, the configured size.
  const auto& change = run.motionRecords[3];
  ASSERT_TRUE(change.motionConfig);
  TextMap decode;
  change.motionConfig->GetDecodeParams(decode, L"");
  EXPECT_FALSE(decode[L"sprop-parameter-sets"].empty());
  EXPECT_EQ(change.motionConfig->GetResolutionWidth(), 320);
  EXPECT_EQ(change.motionConfig->GetResolutionHeight(), 240);
  ASSERT_TRUE(run.audioRecords[3].audioConfig);
  TextMap audioDecode;
  run.audioRecords[3].audioConfig->GetDecodeParams(audioDecode, L"");
  EXPECT_EQ(audioDecode[L"config"].substr(0, 4), L"1408");

  EXPECT_GE(CountOf(run.motion, Call::Binary), 40u);
  EXPECT_GT(CountOf(run.audio, Call::Binary), 10u);
  const std::string dump = run.videoDump;
  // One index line per frame, stamps not going back.
  std::ifstream index(dump + ".index");
  std::size_t lines = 0;
  double previous = 0.0;
  for (std::string line; std::getline(index, line); ++lines) {
    unsigned size = 0;
    double stamp = 0.0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%u %lf", &size, &stamp), 2) << line;
    EXPECT_GT(size, 0u);
    EXPECT_GE(stamp, previous - 0.0005) << line;
    previous = stamp;
  }
  EXPECT_EQ(lines, CountOf(run.motion, Call::Binary));
  EXPECT_EQ(media_test::RunOrFail("ffmpeg -v error -f h264 -i '" + dump + "' -f null - 2>&1"), "");
  const std::string frames =
      media_test::RunOrFail("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" + dump + "'");
  EXPECT_GE(std::atoi(frames.c_str()), 40) << frames;
}

INSTANTIATE_TEST_SUITE_P(Transports, LiveRtp, ::testing::Values("udp", "multicast"));

// H.264 alone, motion only: the journal without audio, and a dump that ffmpeg decodes.
TEST_P(LiveRtp, H264AloneEndToEnd) {
  KESTRA_IN_OWN_NETNS();
  const bool multicast = std::string(GetParam()) == "multicast";
  media_test::TempDir dir;
  const auto video = rtsppeer::MakeMedia(dir.File(""), "h264", 4);
  ASSERT_FALSE(video.empty());
  rtsppeer::CRtspPeer peer({{"/v", "h264", video}},
                           {.port = 554, .transport = GetParam(), .linkedNamespace = multicast});
  const std::wstring server(peer.Address().begin(), peer.Address().end());
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtpMulticast");
  taker->Initialize({{L"object", L"/v"}, {L"multicast", multicast ? L"TRUE" : L"false"}},
                    {IBinaryTakerLive::enFuncCode::Motion}, {}, nullptr, Network(server),
                    CMotionConfig(L"H264", L"RTP", 50, 320, 240), CImageConfig(), CAudioConfig());
  std::unique_ptr<IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 40, 20s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  thread.reset();
  const std::vector<Call> expected{Call::ThreadStart, Call::EnterEnable, Call::EnterConnect, Call::ConfigChange,
                                   Call::EnterWork,   Call::Binary,      Call::ThreadStop};
  EXPECT_EQ(Folded(host.Journal().Calls(Stream::Motion)), expected);
  EXPECT_TRUE(host.Journal().Records(Stream::Audio).empty());
  const std::string dump = dir.File("video.h264");
  ASSERT_TRUE(KestraTest::WriteFrameDump(host.Journal(), Stream::Motion, dump, dump + ".index"));
  EXPECT_EQ(media_test::RunOrFail("ffmpeg -v error -f h264 -i '" + dump + "' -f null - 2>&1"), "");
}

TEST(LiveRtpEnd, Mpeg4AloneAnnouncesTheVolSize) {
  KESTRA_IN_OWN_NETNS();
  media_test::TempDir dir;
  const auto media = rtsppeer::MakeMedia(dir.File(""), "mpeg4", 3);
  ASSERT_FALSE(media.empty());
  rtsppeer::CRtspPeer peer({{"/m4", "mpeg4", media}}, {.port = 554, .transport = "udp"});
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtpMulticast");
  taker->Initialize({{L"object", L"/m4"}}, {IBinaryTakerLive::enFuncCode::Motion}, {}, nullptr, Network(),
                    CMotionConfig(L"Mpeg4", L"RTP", 50, 640, 480), CImageConfig(), CAudioConfig());
  std::unique_ptr<IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 20, 20s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  const auto records = host.Journal().Records(Stream::Motion);
  ASSERT_GE(records.size(), 4u);
  EXPECT_EQ(records[3].call, Call::ConfigChange);
  ASSERT_TRUE(records[3].motionConfig);
  int width = 0, height = 0;
  const std::string probed = media_test::RunOrFail("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" +
                                                   media.string() + "'");
  ASSERT_EQ(std::sscanf(probed.c_str(), "%d,%d", &width, &height), 2);
  EXPECT_EQ(records[3].motionConfig->GetResolutionWidth(), width);
  EXPECT_EQ(records[3].motionConfig->GetResolutionHeight(), height);
  // The first sequence header among the frames is told once.
  EXPECT_GE(host.Journal().Count(Stream::Motion, Call::ConfigChange), 2u);
  EXPECT_EQ(records.back().call, Call::ThreadStop);
  EXPECT_TRUE(IsTeardownRefused(records.back())) << Message(records.back());
}

}  // namespace

namespace {

// MPEG-4 video with G.711 audio: the audio journal has no configuration change, and its blocks
// are the mu-law payloads (one byte per sample at 8 kHz).
class LiveRtpMpeg4 : public ::testing::TestWithParam<const char*> {};

TEST_P(LiveRtpMpeg4, Mpeg4AndG711) {
  KESTRA_IN_OWN_NETNS();
  const bool multicast = std::string(GetParam()) == "multicast";
  media_test::TempDir dir;
  const auto video = rtsppeer::MakeMedia(dir.File(""), "mpeg4", 3);
  const auto sound = rtsppeer::MakeMedia(dir.File(""), "pcmu", 3);
  ASSERT_FALSE(video.empty());
  ASSERT_FALSE(sound.empty());
  rtsppeer::CRtspPeer peer({{"/m4", "mpeg4", video}, {"/u", "pcmu", sound}},
                           {.port = 554, .transport = GetParam(), .linkedNamespace = multicast});
  const std::wstring server(peer.Address().begin(), peer.Address().end());
  const CRunResult run = Acquire(
      L"LiveRtpMulticast",
      {{L"object", L"/m4"}, {L"object_audio", L"/u"}, {L"multicast", multicast ? L"TRUE" : L"false"}},
      CMotionConfig(L"Mpeg4", L"RTP", 50, 640, 480), 20, dir.File(""), server);
  const std::vector<Call> audioExpected{Call::ThreadStart, Call::EnterEnable, Call::EnterConnect, Call::EnterWork,
                                        Call::Binary,      Call::ThreadStop};
  EXPECT_EQ(Folded(run.audio), audioExpected);
  EXPECT_GE(CountOf(run.motion, Call::ConfigChange), 2u);  // the VOL size, then the sequence header
  EXPECT_EQ(media_test::RunOrFail("ffmpeg -v error -f m4v -i '" + run.videoDump + "' -f null - 2>&1"), "");
  std::size_t bytes = 0;
  for (const auto& record : run.audioRecords)
    if (record.call == Call::Binary) bytes += record.binary->GetSize();
  EXPECT_GT(bytes, 4000u);  // more than half a second of 8 kHz mu-law
}

INSTANTIATE_TEST_SUITE_P(Transports, LiveRtpMpeg4, ::testing::Values("udp", "multicast"));

// 300 frames of one shared stream, taken by the acquisition and by ffmpeg side by side: the
// dump holds at least 290 of their pictures, and the NAL units ffmpeg received but the last are
// in the dump byte for byte. (The peer restarts a shared media at each client's PLAY range, so the first
// client sees the opening twice, and ffmpeg writes the parameter sets once more in front: the
// units are compared as sets.)
TEST(LiveRtpEnd, TheDumpHoldsWhatFfmpegReceives) {
  KESTRA_IN_OWN_NETNS();
  media_test::TempDir dir;
  const auto video = rtsppeer::MakeMedia(dir.File(""), "h264", 12);
  ASSERT_FALSE(video.empty());
  rtsppeer::CRtspPeer peer({{"/v", "h264", video}}, {.port = 554, .transport = "udp"});
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtpMulticast");
  taker->Initialize({{L"object", L"/v"}}, {}, {}, nullptr, Network(), CMotionConfig(L"H264", L"RTP", 50, 320, 240),
                    CImageConfig(), CAudioConfig());
  std::unique_ptr<IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 1, 20s));
  const std::string theirs = dir.File("ffmpeg.h264");
  EXPECT_EQ(std::system(("timeout 60 ffmpeg -nostdin -v quiet -rtsp_transport udp -i '" + peer.Url("/v") +
                         "' -c copy -f h264 -y '" + theirs + "'")
                            .c_str()),
            0);
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 30s));  // the peer's BYE
  const std::string ours = dir.File("ours.h264");
  ASSERT_TRUE(KestraTest::WriteFrameDump(host.Journal(), Stream::Motion, ours, ours + ".index"));
  thread.reset();
  const std::vector<std::string> ourUnits = media_test::NalUnits(ours), theirUnits = media_test::NalUnits(theirs);
  const std::set<std::string> ourSet(ourUnits.begin(), ourUnits.end());
  EXPECT_GE(media_test::CountPictureUnits({ourSet.begin(), ourSet.end()}), 290u);
  EXPECT_GE(theirUnits.size(), 250u);
  // The stream's last picture stays with the frame assembly, which completes a frame only when
  // the next one begins. Over UDP a loaded machine may drop a datagram, and with it a unit: at
  // most 1 % of them (the pictures' count above holds all the same).
  std::size_t missing = 0;
  for (std::size_t i = 0; i + 1 < theirUnits.size(); ++i) missing += ourSet.count(theirUnits[i]) == 0 ? 1 : 0;
  EXPECT_LE(missing, theirUnits.size() / 100) << "of " << theirUnits.size();
}

// A stream that the camera ends: the peer's RTCP BYE at the end of its media ends the stream
// with (2, -1).
TEST(LiveRtpEnd, ByeFromTheCamera) {
  KESTRA_IN_OWN_NETNS();
  media_test::TempDir dir;
  const auto video = rtsppeer::MakeMedia(dir.File(""), "h264", 1);
  ASSERT_FALSE(video.empty());
  rtsppeer::CRtspPeer peer({{"/v", "h264", video}}, {.port = 554, .transport = "udp"});
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtpMulticast");
  taker->Initialize({{L"object", L"/v"}}, {}, {}, nullptr, Network(), CMotionConfig(L"H264", L"RTP"), CImageConfig(),
                    CAudioConfig());
  std::unique_ptr<IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::ThreadStop, 1, 15s));
  const auto stop = host.Journal().Records(Stream::Motion, Call::ThreadStop)[0];
  const std::string text = Message(stop);
  EXPECT_NE(text.find("ErrorType:2"), std::string::npos) << text;
  EXPECT_NE(text.find("ErrorCode:-1"), std::string::npos) << text;
  EXPECT_GT(host.Journal().Count(Stream::Motion, Call::Binary), 10u);
}

}  // namespace

namespace {

// LiveRtpPanasonicBB with KeepSequenceHeader on the peer's MPEG-4 frames, which carry their
// configuration header: the frames are delivered and "sequence_header" is that header up to
// the group of VOP (or the VOP), told through OnAfterChangeMotionConfig.
TEST(LiveRtpEnd, PanasonicBBKeepsTheSequenceHeader) {
  KESTRA_IN_OWN_NETNS();
  media_test::TempDir dir;
  const auto video = rtsppeer::MakeMedia(dir.File(""), "mpeg4", 3);
  ASSERT_FALSE(video.empty());
  rtsppeer::CRtspPeer peer({{"/m4", "mpeg4", video}}, {.port = 554, .transport = "udp"});
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtpPanasonicBB");
  taker->Initialize({{L"object", L"/m4"}, {L"KeepSequenceHeader", L"true"}}, {}, {}, nullptr, Network(),
                    CMotionConfig(L"Mpeg4", L"RTP"), CImageConfig(), CAudioConfig());
  std::unique_ptr<IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 20, 15s));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  const auto changes = host.Journal().Records(Stream::Motion, Call::ConfigChange);
  ASSERT_GE(changes.size(), 2u);
  TextMap decode;
  changes.back().motionConfig->GetDecodeParams(decode, L"");
  EXPECT_FALSE(decode[L"sequence_header"].empty());
  // The header ends before the frame's group of VOP or VOP: its Base64 is shorter than the
  // first delivered frame's.
  const auto first = host.Journal().Records(Stream::Motion, Call::Binary).front();
  EXPECT_LT(decode[L"sequence_header"].size(), first.binary->GetSize() * 4 / 3 + 8);
}

}  // namespace
