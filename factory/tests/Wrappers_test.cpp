/*
 * Drives plug-in modules through CFactoryImpl: first that type information and exceptions work
 * across the module boundary, then that the wrappers forward calls and handle ownership, then that
 * the loader holds up under threads. CreatePlugin is used where the plug-in's own object is
 * examined, and the CreateMotionVisualizer and CreateAudioWavelizer calls where the wrapper is. A
 * CProbe handed over through WithProbe collects the plug-in's counts, so it is declared before the
 * plug-in and destroyed after it.
 */
#include "KestraLib/Exception.h"
#include "KestraLib/FactoryImpl.h"
#include "KestraLib/SelfFreeing.h"
#include "LoaderTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace KestraLib;
using LoaderTest::Frame;
using LoaderTest::ModulePaths;
using LoaderTest::TestMotion;
using LoaderTest::WithProbe;

const CTimeStamp kStamp(2011, 4, 5, 6, 7, 8, 9);

// Casts the plug-ins' own objects, so the cast depends on both sides of the module boundary
// agreeing on the type. IsEx must give the same answer as the cast for each module.
TEST(CrossModule, DynamicCastToTheExtensionWorksOnAModulesObject) {
  auto ex = CFactoryImpl::CreatePlugin<IMotionVisualizer>(ModulePaths(), L"TestMotionVisualizerEx");
  auto plain = CFactoryImpl::CreatePlugin<IMotionVisualizer>(ModulePaths(), L"TestMotionVisualizer");
  EXPECT_NE(dynamic_cast<IMotionVisualizerEx*>(ex.get()), nullptr);
  EXPECT_TRUE(ex->IsEx());
  EXPECT_EQ(dynamic_cast<IMotionVisualizerEx*>(plain.get()), nullptr);
  EXPECT_FALSE(plain->IsEx());
}

TEST(CrossModule, APluginsExceptionIsCaughtByItsFamily) {
  auto visualizer = CFactoryImpl::CreateMotionVisualizer(ModulePaths(), L"TestMotionVisualizer", {}, TestMotion());
  try {
    // The default configuration is the bad input. The plug-in throws from inside its module, and
    // the handler here names a base class, so both the match by base and the later cast to the
    // derived class cross the boundary.
    visualizer->SetMotionConfig(CMotionConfig());
    FAIL() << "no exception";
  } catch (const CException_DataError& e) {
    EXPECT_NE(dynamic_cast<const CException_CameraDataError*>(&e), nullptr);
    EXPECT_STREQ(e.GetWideMessage(), L"Bad MotionConfig.");
  }
}

// Unlike the raw objects above, a wrapper casts to IMotionVisualizerEx even when its plug-in lacks
// the extension. Code holding a wrapper must therefore ask IsEx, as a successful cast proves
// nothing.
TEST(MotionWrapper, PresentsTheExtensionAndTellsWhetherThePluginHasIt) {
  auto plain = CFactoryImpl::CreateMotionVisualizer(ModulePaths(), L"TestMotionVisualizer", {}, TestMotion());
  auto ex = CFactoryImpl::CreateMotionVisualizer(ModulePaths(), L"TestMotionVisualizerEx", {}, TestMotion());
  ASSERT_NE(dynamic_cast<IMotionVisualizerEx*>(plain.get()), nullptr);
  EXPECT_FALSE(plain->IsEx());
  EXPECT_TRUE(ex->IsEx());
}

TEST(MotionWrapper, VisualizeIntoWithoutTheExtensionDestroysTheFrameAndAnswersFalse) {
  KestraTest::CProbe probe;
  auto plain = CFactoryImpl::CreateMotionVisualizer(ModulePaths(), L"TestMotionVisualizer", WithProbe(probe), TestMotion());
  auto& wrapper = dynamic_cast<IMotionVisualizerEx&>(*plain);
  // Taken before the frame is built, so the differences below cover just the parts of this one
  // frame.
  const CPartCounts before = GetPartCounts();
  std::unique_ptr<CPicture> picture;
  EXPECT_FALSE(wrapper.VisualizeInto(picture, Frame({1, 2, 3}, kStamp)));
  EXPECT_EQ(picture, nullptr);
  EXPECT_EQ(probe.calls, 0);  // the plug-in was not called
  const CPartCounts after = GetPartCounts();
  EXPECT_EQ(after.released - before.released, after.made - before.made);  // the frame is gone
  // Rules out a trivial pass of the equality above, which would also hold if nothing had been made
  // or released.
  EXPECT_GT(after.released, before.released);
}

TEST(MotionWrapper, VisualizeIntoWithTheExtensionDecodesIntoTheCallersPicture) {
  auto ex = CFactoryImpl::CreateMotionVisualizer(ModulePaths(), L"TestMotionVisualizerEx", {}, TestMotion());
  auto& wrapper = dynamic_cast<IMotionVisualizerEx&>(*ex);
  // Starts null, so the first call has to create the picture; the second must reuse it.
  std::unique_ptr<CPicture> picture;
  ASSERT_TRUE(wrapper.VisualizeInto(picture, Frame({10, 20}, kStamp)));
  ASSERT_NE(picture, nullptr);
  // The test plug-in turns each frame byte into one grey pixel of a single row: two bytes give
  // width 2, and in the next frame byte 50 at index 2 becomes RGB(50, 50, 50) at x = 2.
  EXPECT_EQ(picture->GetImage().GetWidth(), 2);
  EXPECT_EQ(picture->GetTimeStamp(), kStamp);

  // Remembered to show that the next call refills the same object instead of replacing it, even
  // though the image grows from two pixels to three.
  CPicture* const same = picture.get();
  const CTimeStamp later(2011, 4, 5, 6, 7, 9, 0);
  ASSERT_TRUE(wrapper.VisualizeInto(picture, Frame({30, 40, 50}, later)));
  EXPECT_EQ(picture.get(), same);
  EXPECT_EQ(picture->GetImage().GetWidth(), 3);
  EXPECT_EQ(picture->GetImage().GetPixel(2, 0), platform::RGB(50, 50, 50));
  EXPECT_EQ(picture->GetTimeStamp(), later);

  // A frame that yields no image answers false and leaves the caller's picture with its earlier
  // content and time stamp.
  EXPECT_FALSE(wrapper.VisualizeInto(picture, Frame({}, kStamp)));  // empty frame
  EXPECT_EQ(picture->GetImage().GetWidth(), 3);
  EXPECT_EQ(picture->GetTimeStamp(), later);
}

TEST(MotionWrapper, ForwardsEveryOperationAndMovesHolders) {
  KestraTest::CProbe probe;
  auto visualizer = CFactoryImpl::CreateMotionVisualizer(ModulePaths(), L"TestMotionVisualizer", WithProbe(probe), TestMotion());
  ASSERT_NE(visualizer->GetMotionConfig(), nullptr);
  EXPECT_EQ(visualizer->GetMotionConfig()->GetFormat(), L"Test");
  visualizer->SetMotionConfig(CMotionConfig(L"Other", L"File"));
  EXPECT_EQ(visualizer->GetMotionConfig()->GetFormat(), L"Other");

  auto frame = Frame({1, 7, 9}, kStamp);
  // IsKeyFrame only borrows the frame, so it can still be moved into Visualize afterwards.
  EXPECT_TRUE(visualizer->IsKeyFrame(*frame));
  EXPECT_FALSE(visualizer->IsKeyFrame(*Frame({2}, kStamp)));
  std::unique_ptr<CPicture> picture = visualizer->Visualize(std::move(frame));
  // Null here shows that ownership really left the caller.
  EXPECT_EQ(frame, nullptr);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->GetTimeStamp(), kStamp);
  EXPECT_EQ(picture->GetImage().GetPixel(1, 0), platform::RGB(7, 7, 7));
  EXPECT_EQ(visualizer->Visualize(Frame({}, kStamp)), nullptr);

  std::unique_ptr<CBinary> jpeg = visualizer->ToJpeg(Frame({5}, kStamp));
  ASSERT_NE(jpeg, nullptr);
  // The payload byte 5 sits between the JPEG start marker FF D8 and end marker FF D9.
  EXPECT_EQ(std::vector<std::uint8_t>(jpeg->GetData(), jpeg->GetData() + jpeg->GetSize()),
            (std::vector<std::uint8_t>{0xFF, 0xD8, 5, 0xFF, 0xD9}));
  EXPECT_EQ(jpeg->GetTimeStamp(), kStamp);

  // Any non-null address serves; the point is that ReleaseImage clears the caller's pointer
  // through the wrapper.
  void* image = &probe;
  visualizer->ReleaseImage(image);
  EXPECT_EQ(image, nullptr);
  visualizer->Reset();
  EXPECT_EQ(probe.calls, 2);
  EXPECT_EQ(probe.units, 4);
}

TEST(AudioWrapper, ForwardsAndDeletesOnce) {
  KestraTest::CProbe probe;
  auto wavelizer = CFactoryImpl::CreateAudioWavelizer(ModulePaths(), L"TestAudioWavelizer", WithProbe(probe),
                                                      CAudioConfig(L"Test8", L"File"));
  EXPECT_EQ(wavelizer->GetAudioConfig()->GetFormat(), L"Test8");
  WAVEFORMATEX format{};
  wavelizer->GetWaveFormat(&format);
  EXPECT_EQ(format.wFormatTag, platform::WAVE_FORMAT_PCM);
  EXPECT_EQ(format.nSamplesPerSec, 8000u);
  std::unique_ptr<CBlockHandle> pcm = wavelizer->Convert(Frame({128, 129}, kStamp));
  ASSERT_NE(pcm, nullptr);
  const IBinaryBlock* block = pcm->GetBlock();
  ASSERT_NE(block, nullptr);
  // Unsigned 8-bit samples become signed 16-bit little-endian ones: 128 is silence and gives 0,
  // 129 gives (129 - 128) * 256 = 256, stored as the bytes 0, 1.
  EXPECT_EQ(std::vector<std::uint8_t>(block->GetData(), block->GetData() + block->GetSize()),
            (std::vector<std::uint8_t>{0, 0, 0, 1}));
  EXPECT_EQ(block->GetTimeStamp(), kStamp);
  // Destroyed early, while the probe is still alive, so that the deletion can be counted.
  wavelizer.reset();
  EXPECT_EQ(probe.initialized, 1);
  EXPECT_EQ(probe.deleted, 1);
}

// Sixteen threads create and destroy visualizers of two libraries at once. Each ctest case
// runs in its own process, so the cache and both libraries are first made under this load.
TEST(LoaderStress, SixteenThreadsCreatingAndDestroyingVisualizersOfTwoLibraries) {
  constexpr int kThreads = 16;
  const wchar_t* const libraries[2] = {L"TestMotionVisualizer", L"TestMotionVisualizerEx"};
  // One probe per library, each shared by eight threads.
  KestraTest::CProbe probes[2];
  std::atomic<int> made[2] = {0, 0};
  std::atomic<int> failures{0};
  // Holds the threads back until all are started, so that their first creations collide.
  std::atomic<bool> go{false};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; everything else is shared by
    // reference and outlives the threads through the joins below.
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      const int which = t % 2;
      const CPathConfig paths = ModulePaths();
      const ParameterMap parameters = WithProbe(probes[which]);
      int round = 0;
      // The test follows the round, so each thread tries at least once even if the deadline has
      // already passed.
      do {
        try {
          auto visualizer = CFactoryImpl::CreateMotionVisualizer(paths, libraries[which], parameters, TestMotion());
          if (visualizer->IsEx() != (which == 1)) ++failures;
          // The cast wraps round after 255, but the frame always holds one byte and so must give a
          // picture.
          if (!visualizer->Visualize(Frame({std::uint8_t(round)}, kStamp))) ++failures;
          ++made[which];
        } catch (...) {
          // An exception leaving a thread function would end the process, so it is counted
          // instead.
          ++failures;
        }
        ++round;
      } while (std::chrono::steady_clock::now() < until);
    });
  }
  go = true;
  // Joining first makes the counts below final.
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(failures, 0);
  for (int which = 0; which < 2; ++which) {
    EXPECT_GT(made[which], 0);
    // Each visualizer is destroyed at the end of its round, so initializations, deletions and
    // Visualize calls must all equal the number made.
    EXPECT_EQ(probes[which].initialized, made[which]);
    EXPECT_EQ(probes[which].deleted, made[which]);
    EXPECT_EQ(probes[which].calls, made[which]);
    const auto loader = CFactoryImpl::GetLoader(ModulePaths(), libraries[which]);
    // One load and two binds, however many visualizers were made: creation reuses the loader
    // instead of loading the library again.
    EXPECT_EQ(loader->GetLoadCount(), 1u);
    EXPECT_EQ(loader->GetBindCount(), 2u);
  }
}

}  // namespace
