// The second generation's stream paths by quality: "object_<q>" and "object_audio_<q>" above
// 90000, the plain keys otherwise and for threads that an enable builds anew; the start gate.
#include "Gen2Support.h"
#include "rtsp/RtspMotionAudioThread.h"

#include <gtest/gtest.h>

namespace {

using namespace KestraLib;
using namespace gen2test;

// The constructor takes these rules as its last argument; an acquisition built without them, like
// `first` below, behaves as first generation.
CRtspTakerRules Gen2() {
  CRtspTakerRules rules;
  rules.secondGeneration = true;
  return rules;
}

TEST(Gen2Paths, QualityKeysTable) {
  const ParameterMap keys{{L"object", L"/v"}, {L"object_audio", L"/a"}, {L"object_90002", L"/v2"},
                          {L"object_audio_90002", L"/a2"}, {L"object_80", L"/v80"}};
  // Each row gives the paths expected after SetModelParameters. An empty quality key counts as
  // absent, and audio without a path of its own takes the video's: with 90002 and only "object"
  // and "object_90002" set, both threads get "/v2". The limit is strict, so 90000 still yields
  // "/v" although "object_90000" is present.
  const struct {
    const char* name;
    int quality;  // -1: none
    ParameterMap parameters;
    const char* video;
    const char* audio;
  } cases[] = {
      {"90002_with_keys", 90002, keys, "/v2", "/a2"},
      {"90002_without_keys", 90002, {{L"object", L"/v"}, {L"object_audio", L"/a"}}, "/v", "/a"},
      {"90002_empty_keys", 90002, {{L"object", L"/v"}, {L"object_90002", L""}, {L"object_audio_90002", L""}}, "/v", "/v"},
      {"90002_video_key_only", 90002, {{L"object", L"/v"}, {L"object_90002", L"/v2"}}, "/v2", "/v2"},
      {"80_ignores_object_80", 80, keys, "/v", "/a"},
      {"90000_is_not_above", 90000, {{L"object", L"/v"}, {L"object_90000", L"/x"}}, "/v", "/v"},
      {"no_quality", -1, keys, "/v", "/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A negative quality picks the shorter constructor, so the configuration is built with no
    // quality passed at all.
    const CMotionConfig motion = c.quality < 0 ? CMotionConfig(L"H264", L"RTP") : CMotionConfig(L"H264", L"RTP", c.quality, 320, 240);
    CRtspMotionAudioThread acquisition(Network(1), motion, nullptr, CAudioConfig(), nullptr, true, true, Gen2());
    acquisition.SetModelParameters(c.parameters);
    // Both pointers are dereferenced below, so a missing thread has to end the test here.
    ASSERT_TRUE(acquisition.VideoThread() && acquisition.AudioThread());
    EXPECT_EQ(acquisition.VideoThread()->m_strObjectPath, c.video);
    EXPECT_EQ(acquisition.AudioThread()->m_strObjectPath, c.audio);
    EXPECT_TRUE(acquisition.VideoThread()->m_bSecondGeneration);
  }
  // The first generation reads no quality key.
  CRtspMotionAudioThread first(Network(1), CMotionConfig(L"H264", L"RTP", 90002, 320, 240), nullptr, CAudioConfig(),
                               nullptr, true, true);
  first.SetModelParameters(keys);
  EXPECT_EQ(first.VideoThread()->m_strObjectPath, "/v");
  EXPECT_FALSE(first.VideoThread()->m_bSecondGeneration);
}

// Split mode: the video thread that RequestMotionEnable builds anew takes "object".
TEST(Gen2Paths, ReEnabledVideoThreadTakesObject) {
  CRtspMotionAudioThread acquisition(Network(1), CMotionConfig(L"H264", L"RTP", 90002, 320, 240), nullptr, CAudioConfig(),
                                     nullptr, true, false, Gen2());
  // Port 1 of loopback: a started thread is refused at once.
  acquisition.SetModelParameters({{L"object", L"/v"}, {L"object_90002", L"/v2"}, {L"RTSP_Port", L"1"}});
  // The quality path must be in place first; otherwise the "/v" found after the re-enable would
  // not show that the path changed.
  ASSERT_EQ(acquisition.VideoThread()->m_strObjectPath, "/v2");
  acquisition.RequestMotionEnable(false);
  acquisition.RequestMotionEnable(true);
  ASSERT_NE(acquisition.VideoThread(), nullptr);
  EXPECT_EQ(acquisition.VideoThread()->m_strObjectPath, "/v");
  // The enable may have left a thread running, so it is stopped and waited for before the
  // acquisition goes out of scope.
  acquisition.RequestStop();
  acquisition.BlockWhileRunning(KestraLib::INFINITE);
}

TEST(Gen2Paths, UnsupportedFormatIsRefused) {
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(kModule);
  taker->Initialize({{L"object", L"/x"}}, {}, {}, nullptr, Network(1), CMotionConfig(L"MJPEG", L"RTP"), CImageConfig(),
                    CAudioConfig());
  std::unique_ptr<IThread> thread;
  // Initialize takes the MJPEG configuration without throwing; the refusal comes only when the
  // motion thread is requested, and the caller's pointer stays null.
  EXPECT_THROW(taker->StartMotionThread(thread, host.MotionCallback()), IBinaryTakerLive::CException_NonSupportFunc);
  EXPECT_EQ(thread, nullptr);
}

}  // namespace
