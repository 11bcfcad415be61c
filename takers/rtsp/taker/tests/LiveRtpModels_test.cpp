// The camera-model files of the RTSP lines, composed by the camera factory: each chooses its
// taker with the model's parameters, and the composed LiveRtpMulticast acquires from the RTSP
// test peer as the live host would start it.
#include "KestraLib/CameraFactory.h"
#include "netns/NetNamespace.h"
#include "platform/text.h"
#include "rtsppeer/RtspPeer.h"
#include "testhost/TestHost.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace KestraLib;
using namespace std::chrono_literals;
using Code = IBinaryTakerLive::enFuncCode;
using KestraTest::Call;
using KestraTest::Stream;

// Converted once during static initialisation, before a test body runs; both tests hand it to the
// path configuration as the place of the model files.
const std::wstring kModels = platform::Utf8ToWide(KESTRA_RTSP_MODELS);

// Only the model name and the motion and audio settings vary. The other sections stay
// default-constructed, so they add no keys of their own to what the model supplies. The arguments
// are positional: motion is third and audio fifth.
CCameraConfigSet Camera(const std::wstring& model, const CMotionConfig& motion, const CAudioConfig& audio) {
  return CCameraConfigSet(CModelConfig(model), CKeyValueList(), motion, CImageConfig(), audio, CKeyValueList(),
                          CAudioOutConfig(), CEventMotionConfig(), CKeyValueList());
}

// A row with a null parameter skips the parameter check, so its value is null as well; fill both
// or neither.
struct ModelCase {
  const wchar_t* model;
  const wchar_t* format;
  const wchar_t* audio;
  const wchar_t* taker;
  const wchar_t* visualizer;
  const wchar_t* parameter;  // a model parameter the taker gets, with its value
  const wchar_t* value;
};

TEST(LiveRtpModels, EachLineComposesItsTaker) {
  const ModelCase cases[] = {
      {L"rtsp_multicast", L"H264", L"AAC", L"LiveRtpMulticast", L"DecodeH264", nullptr, nullptr},
      {L"rtsp_sx", L"H264", L"G711", L"LiveRtpMulticastSx", L"DecodeH264Sx", nullptr, nullptr},
      {L"rtsp_elmo", L"H264", L"G711", L"LiveRtpElmo", L"DecodeH264", L"object_video", L"/video"},
      {L"rtsp_panasonic_bb", L"Mpeg4", L"G711", L"LiveRtpPanasonicBB", L"DecodeMpeg4PanasonicBB",
       L"KeepSequenceHeader", L"true"},
      {L"rtsp_teli2", L"H264", L"G711", L"LiveRtpMulticastTeli2", L"DecodeH264", L"getwidth_key_split", L"&height="},
  };
  for (const ModelCase& c : cases) {
    // Names the model in a failure message, since all rows share the same assertions.
    SCOPED_TRACE(platform::WideToUtf8(c.model));
    const auto factory = CCameraFactory::Create(CPathConfig(KestraTest::KestraLibFolder(), kModels),
                                                Camera(c.model, CMotionConfig(c.format, L"RTP"), CAudioConfig(c.audio, L"RTP")));
    const auto parts = factory->GetLiveTakerComposition().GetParts();
    // Fatal, because the lines below index parts[0]. A single part means that one taker covers
    // both motion and motion with audio.
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, c.taker);
    EXPECT_EQ(parts[0].exports, (IBinaryTakerLive::FuncCodeSet{Code::Motion, Code::MotionAudio}));
    EXPECT_EQ(factory->GetChoice(CModelXmlParser::enLibraryKind::MotionVisualizer).name, c.visualizer);
    if (c.parameter) {
      // A parameter missing from the composition makes at() throw, which fails the test instead of
      // comparing an empty value.
      EXPECT_EQ(parts[0].parameters.at(c.parameter), c.value);
    }
    // The module loads and takes the composition's configurations.
    KestraTest::CTestHost host;
    auto taker = host.Create<IBinaryTakerLive>(parts[0].name);
    const auto& composition = factory->GetLiveTakerComposition();
    // Only initialisation is exercised. No thread is started, so nothing has to listen on port 554
    // here.
    EXPECT_NO_THROW(taker->Initialize(parts[0].parameters, parts[0].exports, {}, nullptr,
                                      CNetworkConfig(L"127.0.0.1", 554, L"", L""), composition.GetMotionConfig(),
                                      composition.GetImageConfig(), composition.GetAudioConfig()));
  }
}

// The composed H.264 + AAC line against the peer: both media reach the host.
TEST(LiveRtpModels, ComposedTakerAcquiresFromThePeer) {
  // Comes before the peer opens its sockets, so that port 554 and the UDP range belong to this
  // test alone.
  KESTRA_IN_OWN_NETNS();
  media_test::TempDir dir;
  const auto media = rtsppeer::MakeMedia(dir.File(""), "h264+aac", 4);
  ASSERT_FALSE(media.empty());
  rtsppeer::CRtspPeer peer({{"/av", "h264+aac", media}}, {.port = 554, .transport = "udp"});
  const auto factory = CCameraFactory::Create(CPathConfig(KestraTest::KestraLibFolder(), kModels),
                                              Camera(L"rtsp_multicast", CMotionConfig(L"H264", L"RTP", 50, 320, 240),
                                                     CAudioConfig(L"AAC", L"RTP")));
  const auto& composition = factory->GetLiveTakerComposition();
  // A copy of the part, whose name, parameters and exports are all used below; at(0) throws if the
  // composition is empty.
  const auto part = composition.GetParts().at(0);
  ParameterMap parameters = part.parameters;
  // Added to the model's own parameters, which stay as composed. The path has to equal the mount
  // given to the peer above.
  parameters[L"object"] = L"/av";
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(part.name);
  CNetworkConfig network(L"127.0.0.1", 554, L"", L"");
  network.SetTimeout(5);
  network.SetUDPStartPort(40000);
  network.SetUDPEndPort(40100);
  network.SetRtpKeepBufSize(4000000);
  taker->Initialize(parameters, part.exports, {}, nullptr, network, composition.GetMotionConfig(),
                    composition.GetImageConfig(), composition.GetAudioConfig());
  std::unique_ptr<IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, host.MotionCallback(), true, host.AudioCallback(), true);
  // Waits for counts instead of sleeping: the 20 s is only an upper limit, and the 4 s of media
  // has to yield 20 video frames and 5 audio blocks.
  EXPECT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 20, 20s));
  EXPECT_TRUE(host.Journal().WaitForCount(Stream::Audio, Call::Binary, 5, 20s));
  // The stop is awaited while the host still exists, because the acquisition calls back into it.
  // The declaration order keeps this true on an early exit too: thread is destroyed before taker
  // and host.
  EXPECT_TRUE(KestraTest::StopAndWait(*thread, 10s));
  thread.reset();
}

}  // namespace
