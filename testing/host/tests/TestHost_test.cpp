// The test host against the test plug-in modules: every kind is loaded through its Create
// export, driven through its interface, and every callback is recorded with its thread.
#include "testhost/Probe.h"
#include "testhost/TestHost.h"

#include "KestraLib/CameraController.h"
#include "KestraLib/ConfigChecker.h"
#include "KestraLib/Decoder.h"
#include "KestraLib/EventFeed.h"
#include "KestraLib/Exception.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/RetryConfig.h"
#include "KestraLib/Sender.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>

namespace {

using namespace KestraLib;
using namespace std::chrono_literals;
using KestraTest::Call;
using KestraTest::Stream;
using Code = IBinaryTakerLive::enFuncCode;

// An upper bound, not a delay: a wait that gets what it wants goes on at once, so a generous value
// only slows a failing run.
constexpr auto kWait = 10s;

// Takes the map by value so that a literal or a moved map can be extended and handed back. A
// "Probe" entry already in it is overwritten. The plug-in reports through this entry, which is how
// tests can read counters such as probe.calls afterwards.
ParameterMap WithProbe(const KestraTest::CProbe& probe, ParameterMap parameters = {}) {
  parameters[L"Probe"] = KestraTest::ProbeParameter(probe);
  return parameters;
}

const CNetworkConfig kNetwork(L"127.0.0.1", 8080, L"user", L"secret");

// Waits until the probe's counter reaches count.
bool WaitForCounter(const std::atomic<int>& counter, int count) {
  const auto until = std::chrono::steady_clock::now() + kWait;
  // The count is tested before the deadline, so a counter already at or past count gives true
  // without sleeping. A count that overshoots also ends the wait.
  while (counter < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The taker lives in the test body, so it is destroyed before the fixture's members. Its deletion
// can therefore still be counted in the probe.
class TakerTest : public testing::Test {
 protected:
  KestraTest::PluginPtr<IBinaryTakerLive> NewTaker(ParameterMap parameters, IBinaryTakerLive::FuncCodeSet serve = {Code::Motion},
                                       IBinaryTakerLive::DependMap depends = {}) {
    auto taker = host.Create<IBinaryTakerLive>(L"TestBinaryTakerLive");
    taker->Initialize(WithProbe(probe, std::move(parameters)), serve, depends, nullptr, kNetwork,
                      CMotionConfig(L"H264", L"Rtp"), CImageConfig(), CAudioConfig(L"G711", L"Rtp"));
    return taker;
  }

  KestraTest::CTestHost host{KestraTest::TestModuleFolder()};
  KestraTest::CProbe probe;
};

TEST_F(TakerTest, MotionThreadReportsItsStatesConfigurationAndFramesOnItsOwnThread) {
  // Three frames are asked for, and the test waits for the third before stopping. Stopping earlier
  // could cut the stream short and leave fewer Binary entries than the exact list below expects.
  auto taker = NewTaker({{L"Frames", L"3"}});
  std::unique_ptr<IThread> thread;
  taker->StartMotionThread(thread, host.MotionCallback());
  ASSERT_TRUE(thread);
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 3, kWait));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, kWait));
  // The thread object goes before the journal is read, so the exact comparison also shows that
  // destroying it adds no further callback.
  thread.reset();

  EXPECT_EQ(host.Journal().Calls(Stream::Motion),
            (std::vector<Call>{Call::ThreadStart, Call::EnterEnable, Call::EnterConnect, Call::ConfigChange,
                               Call::EnterWork, Call::Binary, Call::Binary, Call::Binary, Call::EnterCleanup,
                               Call::EnterDisable, Call::ThreadStop}));
  // A set holding one id means that every motion callback came from one thread; the next check
  // shows that it is not the thread of the test.
  const std::set<std::thread::id> threads = host.Journal().Threads(Stream::Motion);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());

  const auto frames = host.Journal().Records(Stream::Motion, Call::Binary);
  // Index 2 is the third frame: the letter M, then four bytes of value 2. Checking the last
  // frame's content shows that frames arrive in order and that each record keeps its own bytes.
  EXPECT_EQ(KestraTest::BytesOf(*frames[2].binary), (std::vector<std::uint8_t>{'M', 2, 2, 2, 2}));
  const auto config = host.Journal().Records(Stream::Motion, Call::ConfigChange).at(0).motionConfig;
  TextMap params;
  config->GetDecodeParams(params, L"");
  EXPECT_EQ(params, (TextMap{{L"test-param", L"motion"}}));
  EXPECT_EQ(config->GetFormat(), L"H264");
  // A stop on request carries no error, unlike the stop after a failure in the next test. Here
  // at(0) throws if the callback never came, so the test fails instead of reading past the end.
  const auto stop = host.Journal().Records(Stream::Motion, Call::ThreadStop).at(0);
  EXPECT_EQ(stop.error, nullptr);
  EXPECT_TRUE(stop.time.has_value());
  // The taker was given an audio configuration as well, but starting the motion thread alone must
  // not touch the audio callback.
  EXPECT_EQ(host.Journal().Count(Stream::Audio, Call::ThreadStart), 0u);
}

TEST_F(TakerTest, AFailedStreamReportsItsErrorThroughSleepAndStopAndEndsByItself) {
  // Both frames are still delivered before the failure shows: the test ends by expecting two
  // Binary calls and exactly one EnterSleep.
  auto taker = NewTaker({{L"Frames", L"2"}, {L"FailAfterFrames", L"1"}});
  std::unique_ptr<IThread> thread;
  taker->StartAudioThread(thread, host.AudioCallback());
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Audio, Call::ThreadStop, 1, kWait));
  // ThreadStop is recorded from inside the callback, so the thread can still be finishing when the
  // wait above returns. Blocking here closes that gap before IsRunning is checked. Nobody asked
  // for the stop, hence IsRequiredStop must be false.
  thread->BlockWhileRunning(10000);
  EXPECT_FALSE(thread->IsRunning());
  EXPECT_FALSE(thread->IsRequiredStop());

  const auto sleep = host.Journal().Records(Stream::Audio, Call::EnterSleep);
  ASSERT_EQ(sleep.size(), 1u);
  // The cause arrives as a network error when the thread goes to sleep, while the stop reports
  // another type, CException_RetryableSystemError. The two checks are not interchangeable.
  ASSERT_NE(sleep[0].ErrorAs<CException_NetworkError>(), nullptr);
  EXPECT_STREQ(sleep[0].ErrorAs<CException>()->GetWideMessage(), L"Camera went away.");
  const auto stop = host.Journal().Records(Stream::Audio, Call::ThreadStop).at(0);
  ASSERT_NE(stop.ErrorAs<CException_RetryableSystemError>(), nullptr);
  EXPECT_EQ(host.Journal().Count(Stream::Audio, Call::Binary), 2u);
}

TEST_F(TakerTest, MotionAudioThreadSwitchesItsMediaOnRequest) {
  auto taker = NewTaker({{L"Frames", L"2"}}, {Code::MotionAudio});
  std::unique_ptr<IMotionAudioThread> thread;
  // The two flags are the media's starting states: motion on, audio off. Audio must therefore show
  // no EnterEnable until RequestAudioEnable is called.
  taker->StartMotionAudioThread(thread, host.MotionCallback(), true, host.AudioCallback(), false);
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 2, kWait));
  EXPECT_EQ(host.Journal().Count(Stream::Audio, Call::EnterEnable), 0u);

  thread->RequestAudioEnable(true);
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Audio, Call::Binary, 2, kWait));
  thread->RequestMotionEnable(false);
  // Waiting for EnterDisable proves that the switch-off came from the request and not from the
  // stop that follows.
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::EnterDisable, 1, kWait));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, kWait));

  // Switching a medium on late or off early does not change the outer frame of its calls: audio
  // still begins with ThreadStart, and motion, disabled before the stop, still ends with
  // ThreadStop.
  EXPECT_EQ(host.Journal().Calls(Stream::Audio).front(), Call::ThreadStart);
  EXPECT_EQ(host.Journal().Calls(Stream::Audio).back(), Call::ThreadStop);
  EXPECT_EQ(host.Journal().Calls(Stream::Motion).back(), Call::ThreadStop);
  EXPECT_EQ(KestraTest::BytesOf(*host.Journal().Records(Stream::Audio, Call::Binary)[0].binary),
            (std::vector<std::uint8_t>{'A', 0, 0}));
  // One stream thread carries both media.
  EXPECT_EQ(host.Journal().Threads(Stream::Motion), host.Journal().Threads(Stream::Audio));
}

TEST_F(TakerTest, RetryingPartNeedsThePartItDependsOn) {
  auto taker = host.Create<IBinaryTakerLive>(L"TestBinaryTakerLive");
  // MotionRetry builds on Motion, and the empty map offers none, so Initialize must throw. The
  // same taker is initialised successfully below, which shows that the refused attempt does not
  // count as its one initialisation.
  EXPECT_THROW(taker->Initialize({}, {Code::MotionRetry}, {}, nullptr, kNetwork, CMotionConfig(), CImageConfig(),
                                 CAudioConfig()),
               IBinaryTakerLive::CException_CannotAccessDependFunc);
  auto inner = NewTaker({});
  const IBinaryTakerLive::DependMap depends{{Code::Motion, inner.get()}};
  taker->Initialize(WithProbe(probe), {Code::MotionRetry}, depends, nullptr, kNetwork,
                    CMotionConfig(), CImageConfig(), CAudioConfig(), CRetryConfig(CRetryConfig::RetryMode_Limited, 3, 1));
  // One for inner and one for taker. The refused call had no probe in its parameters and so could
  // not be counted.
  EXPECT_EQ(probe.initialized, 2);
  // These arguments need no other part, so what is refused here is initialising a second time.
  EXPECT_THROW(taker->Initialize({}, {Code::Motion}, {}, nullptr, kNetwork, CMotionConfig(), CImageConfig(),
                                 CAudioConfig()),
               CException_LogicError);
}

TEST_F(TakerTest, StillImageDependConfigAndCheck) {
  auto taker = NewTaker({});
  std::unique_ptr<IBinaryBlock> image = taker->TakeImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::string(image->GetData(), image->GetData() + image->GetSize()), "IMG");
  // The holder starts out full so that the null check below means something: it proves that
  // GetDependConfig cleared it, which an empty holder could not show.
  auto config = std::make_unique<CTakerConfigSet>();
  taker->GetDependConfig(config, Code::Image, nullptr, nullptr, nullptr, CTakerConfigSet());
  EXPECT_EQ(config, nullptr);
  EXPECT_THROW(taker->Check(), IBinaryTakerLive::CException_NonSupportFunc);
  // Resetting the pointer hands the object back to its module, and the probe counts that deletion
  // once.
  taker.reset();
  EXPECT_EQ(probe.deleted, 1);
}

TEST(PluginExports, DeleteOfNullDoesNothing) {
  const KestraTest::CTestHost host(KestraTest::TestModuleFolder());
  const std::pair<const wchar_t*, CFactoryImpl::enDllKind> modules[] = {
      {L"TestBinaryTakerLive", CFactoryImpl::enDllKind::BinaryTakerLive},
      {L"TestMotionVisualizer", CFactoryImpl::enDllKind::MotionVisualizer},
      {L"TestAudioWavelizer", CFactoryImpl::enDllKind::AudioWavelizer},
      {L"TestImageVisualizer", CFactoryImpl::enDllKind::ImageVisualizer},
      {L"TestCameraController", CFactoryImpl::enDllKind::CameraController},
      {L"TestEventFeed", CFactoryImpl::enDllKind::EventFeed},
      {L"TestBinarySender", CFactoryImpl::enDllKind::BinarySender},
      {L"TestAudioOutWavelizer", CFactoryImpl::enDllKind::AudioOutWavelizer},
      {L"TestCameraConfigChecker", CFactoryImpl::enDllKind::CameraConfigChecker},
  };
  // Each kind has its own list of entry names, and the second one is the delete export called here
  // with null. There is nothing to compare: the test passes when all nine calls return, since a
  // crash would end the test program.
  for (const auto& [module, kind] : modules) {
    const auto loader = CFactoryImpl::GetLoader(host.GetPathConfig(), module);
    const std::vector<std::wstring>& names = CFactoryImpl::GetEntryNames(kind);
    loader->Load(names);
    reinterpret_cast<void (*)(void*)>(loader->GetEntry(names[1]))(nullptr);
  }
}

TEST(Sender, QueuesAudioFromAnyThreadAndReportsItsStates) {
  KestraTest::CTestHost host(KestraTest::TestModuleFolder());
  KestraTest::CProbe probe;
  auto sender = host.Create<IBinarySender>(L"TestBinarySender");
  sender->Initialize(WithProbe(probe), kNetwork, CAudioOutConfig(L"G726", L"HTTP"));
  std::unique_ptr<IAudioOutThread> thread;
  sender->StartAudioOutThread(thread, host.SendCallback());
  // The putters start only after the thread reports EnterWork, so the totals do not depend on how
  // audio queued before the connection is treated.
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Send, Call::EnterWork, 1, kWait));

  const CTimeStamp stamp;
  std::vector<std::thread> putters;
  for (int t = 0; t < 4; ++t) {
    // Each of the 4 threads puts 25 blocks of 3 bytes. The lambdas refer to thread and stamp by
    // reference, so all putters must be joined before either goes away.
    putters.emplace_back([&] {
      for (int i = 0; i < 25; ++i) thread->PutAudio(KestraTest::MakeBlock({1, 2, 3}, stamp));
    });
  }
  for (std::thread& putter : putters) putter.join();
  // Joining shows only that the blocks were handed over; the stream thread may still be working
  // through them. Stopping before the count reaches 4 x 25 = 100 could lose the rest.
  ASSERT_TRUE(WaitForCounter(probe.calls, 100));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, kWait));
  thread.reset();
  // 100 blocks of 3 bytes each, so a block lost or taken twice under contention changes the sum.
  EXPECT_EQ(probe.units, 300);
  EXPECT_EQ(host.Journal().Calls(Stream::Send),
            (std::vector<Call>{Call::ThreadStart, Call::EnterEnable, Call::EnterConnect, Call::EnterWork,
                               Call::EnterCleanup, Call::EnterDisable, Call::ThreadStop}));
}

TEST(Controller, CarriesOutEachCommandOnTheCallersThread) {
  KestraTest::CTestHost host(KestraTest::TestModuleFolder());
  KestraTest::CProbe probe;
  auto controller = host.Create<ICameraController>(L"TestCameraController");
  EXPECT_TRUE(controller->Initialize(WithProbe(probe), kNetwork, nullptr));
  // Each row gives a call, the code the probe should hold and its four argument slots. Slots the
  // command does not use are expected to be -1: PtzPanTilt(-30, 15) leaves {-30, 15, -1, -1}.
  struct Case {
    std::function<void()> command;
    int code;
    std::vector<int> args;
  } const cases[] = {
      {[&] { controller->Pan(1); }, KestraTest::Pan, {1, -1, -1, -1}},
      {[&] { controller->Tilt(0); }, KestraTest::Tilt, {0, -1, -1, -1}},
      {[&] { controller->Zoom(1); }, KestraTest::Zoom, {1, -1, -1, -1}},
      {[&] { controller->GoPreset(4); }, KestraTest::GoPreset, {4, -1, -1, -1}},
      {[&] { controller->GoHome(); }, KestraTest::GoHome, {-1, -1, -1, -1}},
      {[&] { controller->PtzPanTilt(-30, 15); }, KestraTest::PtzPanTilt, {-30, 15, -1, -1}},
      {[&] { controller->PtzZoom(3); }, KestraTest::PtzZoom, {3, -1, -1, -1}},
      {[&] { controller->PtzMoveToCenter(640, 480, 10, 20); }, KestraTest::PtzMoveToCenter, {640, 480, 10, 20}},
  };
  for (const Case& c : cases) {
    // The probe is read straight after the call, with no wait, which works only because the
    // command is carried out before it returns.
    c.command();
    EXPECT_EQ(probe.lastCommand, c.code);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(probe.lastArgs[i], c.args[i]) << c.code << " " << i;
  }
  // An out-of-range direction is refused before it is counted: the probe stays at 8, one for each
  // row of the table.
  EXPECT_THROW(controller->Pan(2), CException_UserDataError);
  EXPECT_EQ(probe.calls, 8);
}

TEST(ConfigChecker, ChecksOnceInitialisedAndRefusesASecondInitialize) {
  KestraTest::CTestHost host(KestraTest::TestModuleFolder());
  auto checker = host.Create<ICameraConfigChecker>(L"TestCameraConfigChecker");
  KestraTest::CLogRecorder debug, info;
  // A lambda, so that the second attempt further down repeats the very same arguments and can fail
  // only because it is the second.
  const auto initialize = [&] {
    checker->Initialize({}, CKeyValueList(), kNetwork, CMotionConfig(L"H264", L"Rtp"), CImageConfig(), CAudioConfig(),
                        CKeyValueList(), CAudioOutConfig(), CEventMotionConfig(), {{L"debug", &debug}, {L"info", &info}});
  };
  initialize();
  // The holder's earlier result is released when the checker stores its own.
  CConfigCheckResult holder = CConfigCheckResult::Make(9, 9, 9);
  checker->Check(holder);
  ASSERT_FALSE(holder.IsEmpty());
  // None of the 9s put into the holder may survive; the checker's own seven values replace them.
  EXPECT_EQ(holder.Values(), (std::array<int, 7>{1, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(info.Lines(), (std::vector<std::wstring>{L"Server:[127.0.0.1]", L"Motion.Format:[H264]"}));
  EXPECT_TRUE(debug.Lines().empty());
  EXPECT_THROW(initialize(), CException_LogicError);
  holder.Reset();
  EXPECT_TRUE(holder.IsEmpty());
}

// Each test gets an empty folder of its own, which the feed reads through the Event_Folder key.
// The process id in the name keeps test processes running at the same time apart.
class EventFeedTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::path(KESTRA_TEST_HOME) / ("events-" + std::to_string(getpid()));
    // An earlier process with the same id may have left files behind, and these would be reported
    // as extra events. Removing a folder that does not exist is no error.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // feed can look at it.
  void Write(const char* name, const std::string& bytes) { std::ofstream(folder / name, std::ios::binary) << bytes; }

  KestraTest::PluginPtr<IEventFeed> NewFeed(const std::filesystem::path& eventFolder) {
    auto feed = host.Create<IEventFeed>(L"TestEventFeed");
    feed->SetParameters(WithProbe(probe), CKeyValueList(),
                        CEventMotionConfig::FromPrefixedKeys(
                            L"Event_", L"EventMotion_", {{L"Event_Folder", platform::Utf8ToWide(eventFolder.string())}}));
    return feed;
  }

  std::filesystem::path folder;
  KestraTest::CTestHost host{KestraTest::TestModuleFolder()};
  KestraTest::CProbe probe;
};

TEST_F(EventFeedTest, ReportsEventsPicturesAndUnmatchedFilesFromItsThread) {
  // The part before the underscore groups the pictures: E1 has two, E2 one, and notes.txt fits no
  // event. A hex escape takes every hex digit that follows, so the text after \xD8 must not begin
  // with 0-9 or a-f.
  Write("E1_1.jpg", "\xFF\xD8one");
  Write("E1_2.jpg", "\xFF\xD8two");
  Write("E2_1.jpg", "\xFF\xD8three");
  Write("notes.txt", "x");
  auto feed = NewFeed(folder);
  std::unique_ptr<IThread> thread;
  feed->Start(thread, host.EventCallback());
  // EventInfo closes an event, so the second one means that all the files have been reported and
  // the stop cuts nothing off.
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Event, Call::EventInfo, 2, kWait));
  ASSERT_TRUE(KestraTest::StopAndWait(*thread, kWait));
  thread.reset();

  // The unmatched file comes first although its name sorts last, and each event is complete before
  // the next begins.
  EXPECT_EQ(host.Journal().Calls(Stream::Event),
            (std::vector<Call>{Call::ThreadStart, Call::UnmatchedFile, Call::NewEvent, Call::Binary, Call::Binary,
                               Call::EventInfo, Call::NewEvent, Call::Binary, Call::EventInfo, Call::ThreadStop}));
  const auto pictures = host.Journal().Records(Stream::Event, Call::Binary);
  EXPECT_EQ(pictures[1].eventNumber, 1);
  EXPECT_EQ(pictures[2].eventNumber, 2);
  EXPECT_EQ(KestraTest::BytesOf(*pictures[2].binary), (std::vector<std::uint8_t>{0xFF, 0xD8, 't', 'h', 'r', 'e', 'e'}));
  const auto unmatched = host.Journal().Records(Stream::Event, Call::UnmatchedFile);
  EXPECT_EQ(unmatched[0].path, platform::Utf8ToWide((folder / "notes.txt").string()));
  const auto info = host.Journal().Records(Stream::Event, Call::EventInfo);
  EXPECT_EQ(info[0].eventNumber, 1);
  // The event's time span comes from its pictures: the first and last stamps equal those of
  // pictures 0 and 1, both of event 1.
  EXPECT_EQ(*info[0].firstPicture, pictures[0].binary->GetTimeStamp());
  EXPECT_EQ(*info[0].lastPicture, pictures[1].binary->GetTimeStamp());
  EXPECT_EQ(host.Journal().Threads(Stream::Event).size(), 1u);
}

TEST_F(EventFeedTest, AnUnreadableFolderEndsTheThreadWithAFileSystemError) {
  // This subfolder is never created, so the thread has to end by itself, without a stop request,
  // and hand its error to ThreadStop.
  auto feed = NewFeed(folder / "missing");
  std::unique_ptr<IThread> thread;
  feed->Start(thread, host.EventCallback());
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Event, Call::ThreadStop, 1, kWait));
  thread->BlockWhileRunning(10000);
  EXPECT_NE(host.Journal().Records(Stream::Event, Call::ThreadStop)[0].ErrorAs<CException_FileSystemError>(), nullptr);
}

TEST(Decoders, ImageVisualizerAndOutWavelizerThroughTheirCreateExports) {
  KestraTest::CTestHost host(KestraTest::TestModuleFolder());
  // A fixed stamp, unlike the current time, shows that the picture carries the block's time and
  // not the time of decoding.
  const CTimeStamp stamp(2012, 1, 2, 3, 4, 5, 6);

  auto image = host.Create<IImageVisualizer>(L"TestImageVisualizer");
  image->Initialize({}, CImageConfig(L"Jpeg", L"Http"));
  EXPECT_EQ(image->GetImageConfig()->GetFormat(), L"Jpeg");
  std::unique_ptr<CPicture> picture = image->Visualize(KestraTest::MakeBlock({9, 8, 7, 6}, stamp));
  ASSERT_NE(picture, nullptr);
  // The test module makes the picture as wide as the block is long: four bytes give a width of 4.
  EXPECT_EQ(picture->GetImage().GetWidth(), 4);
  EXPECT_EQ(picture->GetTimeStamp(), stamp);

  auto out = host.Create<IAudioOutWavelizer>(L"TestAudioOutWavelizer");
  out->Initialize({}, CAudioOutConfig(L"Test8", L"Http"));
  EXPECT_EQ(out->GetAudioConfig()->GetTransport(), L"Http");
  // Two input bytes make one output byte: the pair 0, 0 becomes 128 and the pair 0, 1 becomes 129.
  std::unique_ptr<CBlockHandle> coded = out->Convert(KestraTest::MakeBlock({0, 0, 0, 1}, stamp));
  ASSERT_NE(coded, nullptr);
  EXPECT_EQ(KestraTest::BytesOf(*coded), (std::vector<std::uint8_t>{128, 129}));
}

TEST(Journal, WaitsEndOnTimeOutWhenNothingArrives) {
  KestraTest::CCallbackJournal journal;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(journal.WaitForCount(Stream::Motion, Call::Binary, 1, 50ms));
  EXPECT_FALSE(journal.WaitUntil([](const auto& records) { return !records.empty(); }, 50ms));
  // Both waits must use up their full 50 ms, together at least 100 ms; a wait that gave up early
  // would fail here.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

TEST(Journal, KeepsTheCallbackErrorBeyondTheCall) {
  KestraTest::CCallbackJournal journal;
  KestraTest::CMotionRecorder recorder(journal);
  {
    // The errors live only in this inner scope. The checks after it read them from the journal, so
    // the recorder must have kept copies of its own, with the exact type still recoverable. An
    // exception from outside the library has to keep its text too.
    const CException_CameraError error("$Rev: 1 $", "Cam", 5, L"No received data long time");
    recorder.OnEnterSleep(CTimeStamp(), &error);
    const std::runtime_error other("plain");
    recorder.OnBeforeThreadStop(CTimeStamp(), &other);
  }
  const auto records = journal.Records();
  ASSERT_EQ(records.size(), 2u);
  ASSERT_NE(records[0].ErrorAs<CException_CameraError>(), nullptr);
  EXPECT_STREQ(records[0].ErrorAs<CException>()->GetWideMessage(), L"No received data long time");
  EXPECT_STREQ(records[1].error->what(), "plain");
  // Sequence numbers start at 0, so the second callback has 1.
  EXPECT_EQ(records[1].sequence, 1u);
}

}  // namespace
