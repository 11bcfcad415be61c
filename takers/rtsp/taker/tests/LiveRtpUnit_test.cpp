// The RTSP takers without a camera: the start gate, the end report of a configuration that
// lacks a key, the frame stamps, the picture-size reply reading and the layouts.
#include "KestraLib/Exception.h"
#include "rtsp/RtspMotionAudioThread.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <typeinfo>

namespace {

using namespace KestraLib;
using KestraTest::Call;
using KestraTest::Stream;
using namespace std::chrono_literals;

// Settings for takers that have no peer to talk to. The tests here check starts, stops and
// layouts, so no frame is ever expected from this address.
CNetworkConfig Network() {
  CNetworkConfig network(L"127.0.0.1", 554, L"", L"");
  network.SetTimeout(5);
  network.SetBufSize(5000000);
  network.SetUDPStartPort(40000);
  network.SetUDPEndPort(40100);
  network.SetRtpKeepBufSize(4000000);
  return network;
}

TEST(LiveRtpGate, FormatsTable) {
  // The format names are case-sensitive: "Mpeg4" starts, while "mpeg4", "MPEG4" and the empty name
  // are refused.
  struct Case {
    const wchar_t* format;
    bool accepted;
  } const cases[] = {{L"Mpeg4", true}, {L"H264", true}, {L"mpeg4", false}, {L"MPEG4", false}, {L"", false}};
  KestraTest::CTestHost host;
  for (const Case& c : cases) {
    auto taker = host.Create<IBinaryTakerLive>(L"LiveRtpMulticast");
    // A camera that is not there: an accepted start runs and is stopped at once.
    CNetworkConfig network = Network();
    taker->Initialize({{L"object", L"/x"}}, {}, {}, nullptr, network, CMotionConfig(c.format, L"RTP"), CImageConfig(),
                      CAudioConfig());
    std::unique_ptr<IThread> thread;
    if (c.accepted) {
      // The callback may be null: the start must still succeed, and the thread must end within the
      // 10 s below although nobody answers.
      EXPECT_NO_THROW(taker->StartMotionThread(thread, nullptr)) << c.format;
      ASSERT_TRUE(thread);
      EXPECT_TRUE(KestraTest::StopAndWait(*thread, 10s));
    } else {
      // Caught by hand instead of with EXPECT_THROW because the line carried by the exception is
      // compared too. The three entry points are told apart by it: 67 for motion, 97 for both
      // media and 123 for audio.
      try {
        taker->StartMotionThread(thread, nullptr);
        ADD_FAILURE() << "accepted " << std::string(c.format, c.format + wcslen(c.format));
      } catch (const IBinaryTakerLive::CException_NonSupportFunc& e) {
        EXPECT_EQ(e.GetLine(), 67);
      }
      // A refused start must leave the caller's pointer empty, so there is nothing to stop.
      EXPECT_FALSE(thread);
      std::unique_ptr<IMotionAudioThread> both;
      try {
        taker->StartMotionAudioThread(both, nullptr, true, nullptr, false);
        ADD_FAILURE();
      } catch (const IBinaryTakerLive::CException_NonSupportFunc& e) {
        EXPECT_EQ(e.GetLine(), 97);
      }
      try {
        // The audio start is refused for the motion format as well, although no motion is
        // requested.
        taker->StartAudioThread(thread, nullptr);
        ADD_FAILURE();
      } catch (const IBinaryTakerLive::CException_NonSupportFunc& e) {
        EXPECT_EQ(e.GetLine(), 123);
      }
    }
  }
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtpMulticast");
  // With no parameters and default configurations, the audio start ends in a logic error, thrown
  // from the call itself and not reported later through a callback.
  taker->Initialize({}, {}, {}, nullptr, Network(), CMotionConfig(), CImageConfig(), CAudioConfig());
  std::unique_ptr<IThread> thread;
  EXPECT_THROW(taker->StartAudioThread(thread, nullptr), CException_LogicError);
  EXPECT_THROW(taker->TakeImage(), IBinaryTakerLive::CException_NonSupportFunc);
  EXPECT_THROW(taker->Check(), IBinaryTakerLive::CException_NonSupportFunc);
}

TEST(LiveRtpEnd, DeletingARunningAcquisitionJoinsItsThreads) {
  KestraTest::CTestHost host;
  auto taker = host.Create<IBinaryTakerLive>(L"LiveRtpMulticast");
  taker->Initialize({{L"object", L"/x"}}, {}, {}, nullptr, Network(), CMotionConfig(L"H264", L"RTP"), CImageConfig(),
                    CAudioConfig());
  std::unique_ptr<IMotionAudioThread> thread;
  taker->StartMotionAudioThread(thread, host.MotionCallback(), true, host.AudioCallback(), true);
  thread.reset();  // no stop first
  // Read without waiting: once reset() has returned, the last callback must already be in the
  // journal. A thread that outlived its owner could still add calls here, or miss the ThreadStop.
  const auto motion = host.Journal().Calls(Stream::Motion);
  ASSERT_FALSE(motion.empty());
  EXPECT_EQ(motion.back(), Call::ThreadStop);
}

TEST(RtspStamp, FromSecondsSince1970Truncated) {
  // The fraction .9996 is 999.6 ms and must give 999. Rounding would give 1000, which no longer
  // fits in the millisecond part.
  const CTimeStamp stamp = CRtspMulticastThread::StampOf(1700000000.9996);
  EXPECT_EQ(stamp, CTimeStamp(std::int64_t{1700000000}, 999));
  EXPECT_EQ(CRtspMulticastThread::StampOf(1700000000.0), CTimeStamp(std::int64_t{1700000000}, 0));
}

TEST(RtspStamp, IncreaseAcrossTheAutumnChange) {
  const char* old = getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv; afterwards old serves only to
  // tell whether TZ was set.
  const std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // 2026-10-25 00:30 UTC to 01:30 UTC: the local hour 02:xx twice.
  const double start = 1792888200.0;
  CTimeStamp previous = CRtspMulticastThread::StampOf(start);
  // The walk begins at 02:30 summer time. After minute 29 (02:59) the local clock returns to
  // 02:00, so a stamp built from local time would drop by an hour at minute 30. The two hours end
  // at 03:30 winter time, past the repeated hour.
  for (int minute = 1; minute <= 120; ++minute) {
    const CTimeStamp next = CRtspMulticastThread::StampOf(start + minute * 60.0);
    // Non-fatal on purpose of the cleanup below: an ASSERT would return early and leave the Berlin
    // zone set for later tests in this process.
    EXPECT_LT(previous.GetTime(), next.GetTime()) << minute;
    previous = next;
  }
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(TeliPictureSize, ReplyTable) {
  // The width follows the start key and the height follows the split key; a non-empty end key
  // bounds the search. With ";" the second row reads 1280 and 720 despite the leading "x " and the
  // trailing line end. A number too large for int is held at 2147483647 and still counts as read,
  // whereas 0 is a failure.
  struct Case {
    const char* text;
    const char* start;
    const char* split;
    const char* end;
    bool ok;
    int width, height;
  } const cases[] = {
      {"width=640&height=480", "width=", "&height=", "", true, 640, 480},
      {"x width=1280&height=720;\r\n", "width=", "&height=", ";", true, 1280, 720},
      {"width=640&height=480", "width=", "", "", false, 0, 0},       // no split key
      {"width=640", "width=", "&height=", "", false, 0, 0},          // split not found
      {"height=480", "width=", "&height=", "", false, 0, 0},         // start not found
      {"width=0&height=480", "width=", "&height=", "", false, 0, 0},  // a number of 0
      {"", "width=", "&height=", "", false, 0, 0},
      {"width=99999999999&height=2", "width=", "&height=", "", true, 2147483647, 2},
      {"width=640;&height=480", "width=", "&height=", ";", false, 0, 0},  // height beyond the end key
  };
  for (const Case& c : cases) {
    int width = -1, height = -1;
    EXPECT_EQ(CRtspMulticastThread::ReadPictureSize(c.text, c.start, c.split, c.end, width, height), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(width, c.width) << c.text;
      EXPECT_EQ(height, c.height) << c.text;
    } else {
      // A failed read must leave the caller's width alone, so the -1 set above has to survive.
      EXPECT_EQ(width, -1) << c.text;
    }
  }
  // Every prefix of a reply gives an answer (AddressSanitizer watches the reads).
  const std::string reply = "width=640&height=480";
  // Runs from the empty string to the full 20 characters, cutting inside keys and numbers alike.
  // The result is ignored since a cut number can still be valid: 18 characters end in "height=4".
  for (std::size_t n = 0; n <= reply.size(); ++n) {
    int width = -1, height = -1;
    CRtspMulticastThread::ReadPictureSize(reply.substr(0, n), "width=", "&height=", "", width, height);
  }
}

TEST(RtspLayout, SplitAndSingle) {
  // Only "False" and "false" select the single thread; a missing key or another word such as "no"
  // keeps video and audio apart.
  struct Case {
    const wchar_t* split;
    bool single;
  } const cases[] = {{nullptr, false}, {L"False", true}, {L"false", true}, {L"True", false}, {L"no", false}};
  for (const Case& c : cases) {
    CRtspMulticastThread::ParameterMap parameters{{L"object", L"/v"}, {L"object_audio", L"/a"}};
    if (c.split) parameters[L"SplitAudioVideo"] = c.split;
    CRtspMotionAudioThread owner(Network(), CMotionConfig(L"H264", L"RTP"), nullptr, CAudioConfig(), nullptr, true,
                                 true);
    // The layout is inspected only after this call, which delivers the key that decides it.
    // Nothing is started, so the null callbacks are not needed.
    owner.SetModelParameters(parameters);
    EXPECT_EQ(owner.SingleThread() != nullptr, c.single);
    EXPECT_EQ(owner.VideoThread() != nullptr, !c.single);
    if (c.single) {
      EXPECT_EQ(owner.SingleThread()->m_strObjectPath, "/v");
      // The one thread serves both media and has mode 3, while the separate audio thread below has
      // mode 2.
      EXPECT_EQ(owner.SingleThread()->m_nMediaMode, 3);
      owner.RequestMotionEnable(false);  // the single layout only sets the flag
      EXPECT_FALSE(owner.SingleThread()->m_bMotionEnabled);
      EXPECT_FALSE(owner.SingleThread()->IsRunning());
    } else {
      EXPECT_EQ(owner.VideoThread()->m_strObjectPath, "/v");
      EXPECT_EQ(owner.AudioThread()->m_strObjectPath, "/a");
      EXPECT_EQ(owner.AudioThread()->m_nMediaMode, 2);
    }
    // A stop request to an owner that was never started must not leave a stop pending.
    owner.RequestStop();
    EXPECT_FALSE(owner.IsRequiredStop());
  }
  // Elmo: "object_video" and "object_audio", each falling back to "object"; never one thread.
  CRtspTakerRules elmo;
  elmo.elmo = true;
  CRtspMotionAudioThread owner(Network(), CMotionConfig(L"H264", L"RTP"), nullptr, CAudioConfig(), nullptr, true, true,
                               elmo);
  // "False" would give one thread in the table above, but the elmo rule overrides it. Video takes
  // "/v" from its own key; "object_audio" is absent, so audio takes "/o".
  owner.SetModelParameters({{L"object", L"/o"}, {L"object_video", L"/v"}, {L"SplitAudioVideo", L"False"}});
  // Fatal, because both pointers are dereferenced next.
  ASSERT_TRUE(owner.VideoThread() && owner.AudioThread());
  EXPECT_EQ(owner.VideoThread()->m_strObjectPath, "/v");
  EXPECT_EQ(owner.AudioThread()->m_strObjectPath, "/o");
  EXPECT_TRUE(owner.VideoThread()->m_bElmoTeardown);
}

}  // namespace
