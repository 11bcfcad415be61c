// DecodeH264 and DecodeH264Sx as a host loads them, on clips that ffmpeg makes as cameras send
// them (yuv420p, no B-frames, Baseline/Main/High): pictures against ffmpeg's own bgr24 decode,
// key frames against ffprobe, ToJpeg against djpeg, and the edge cases of both builds.
#include "DecodeH264/DecoderH264.h"
#include "H264Clip.h"
#include "KestraLib/Decoder.h"
#include "KestraLib/Exception.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/PluginExports.h"
#include "platform/text.h"
#include "testhost/TestHost.h"
#include "visualizer/PictureWriter.h"

#include "media/h264.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>

#include <string>
#include <vector>

namespace {

using h264_test::Bytes;
using h264_test::Clip;
using h264_test::ClipOptions;
using h264_test::MakeClip;

struct Build {
  const wchar_t* library;
  bool sx;
  const char* name;
};
const Build kSx{L"DecodeH264Sx", true, "Sx"};
const Build kGeneric{L"DecodeH264", false, "generic"};

// A configured resolution unlike any clip's: the pictures keep the stream's own size.
KestraLib::CMotionConfig ConfigFor(const std::string& sprop, bool withResolution = true) {
  const KestraLib::CMotionConfig base = withResolution
                                            ? KestraLib::CMotionConfig(L"H264", L"RTP", L"25", 320, 240)
                                            : KestraLib::CMotionConfig(L"H264", L"RTP");
  if (sprop.empty()) return base;
  return KestraLib::CMotionConfig(base, {{L"sprop-parameter-sets", platform::Utf8ToWide(sprop)}});
}

KestraLib::CTimeStamp StampOf(std::size_t index) {
  return KestraLib::CTimeStamp(1700000000 + static_cast<std::int64_t>(index / 25),
                               static_cast<int>(index % 25) * 40);
}

std::unique_ptr<KestraLib::CBinary> Frame(const Bytes& bytes, std::size_t index = 0) {
  return KestraLib::CBinary::FromBlock(KestraLib::CBinaryBlockAlloc::CreateCopy(
      bytes.data(), static_cast<std::uint32_t>(bytes.size()), StampOf(index)));
}

const std::vector<Bytes>& FramesFor(const Build& build, const Clip& clip) {
  return build.sx ? clip.accessUnits : clip.pictureFrames;
}

class H264Host {
 public:
  KestraTest::PluginPtr<KestraLib::IMotionVisualizer> Create(const Build& build) {
    return m_host.Create<KestraLib::IMotionVisualizer>(build.library);
  }
  KestraTest::PluginPtr<KestraLib::IMotionVisualizer> Make(const Build& build,
                                                          const KestraLib::CMotionConfig& config) {
    auto visualizer = m_host.Create<KestraLib::IMotionVisualizer>(build.library);
    visualizer->Initialize({}, config);
    return visualizer;
  }
  KestraLib::IMotionVisualizerEx& Ex(KestraLib::IMotionVisualizer& visualizer) {
    return dynamic_cast<KestraLib::IMotionVisualizerEx&>(visualizer);
  }

 private:
  KestraTest::CTestHost m_host;
};

void ExpectUserDataError(const std::function<void()>& call, const wchar_t* message, int line,
                         const char* source) {
  try {
    call();
    ADD_FAILURE() << "no throw";
  } catch (const KestraLib::CException_UserDataError& e) {
    EXPECT_STREQ(e.GetWideMessage(), message);
    EXPECT_EQ(e.GetLine(), line);
    EXPECT_STREQ(e.GetFile(), source);
  }
}

// ---------------------------------------------------------------------------------------------
// Pictures equal ffmpeg's decode, in both builds, for the sizes and profiles cameras send.

struct FidelityCase {
  const char* name;
  ClipOptions options;
};

class Fidelity : public ::testing::TestWithParam<FidelityCase> {};

TEST_P(Fidelity, pictures_equal_ffmpeg_bgr24_decode_and_key_frames_equal_ffprobe) {
  const Clip clip = MakeClip(GetParam().options);
  ASSERT_FALSE(clip.sprop.empty());
  ASSERT_EQ(clip.reference.size(), clip.accessUnits.size());
  H264Host host;
  for (const Build& build : {kSx, kGeneric}) {
    SCOPED_TRACE(build.name);
    auto visualizer = host.Make(build, ConfigFor(clip.sprop));
    // Sx deinterlaces a field-coded stream with the linear blend; the generic build never does.
    const std::vector<Bytes>& expected = build.sx && clip.options.interlaced ? clip.blended : clip.reference;
    const std::vector<Bytes>& frames = FramesFor(build, clip);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(visualizer->IsKeyFrame(*Frame(frames[i])), clip.keyFrames[i]);
      const auto picture = visualizer->Visualize(Frame(frames[i], i));
      ASSERT_NE(picture, nullptr);
      const platform::CImage& image = picture->GetImage();
      ASSERT_EQ(image.GetWidth(), clip.width);
      ASSERT_EQ(image.GetHeight(), clip.height);
      EXPECT_FALSE(image.IsTopDown());
      EXPECT_EQ(image.GetPitch(), -MyCamera::BgrStride(clip.width));
      if (clip.width == 1920) {
        EXPECT_EQ(image.GetPitch(), -5760);
      }
      EXPECT_TRUE(picture->GetTimeStamp() == StampOf(i));
      EXPECT_TRUE(h264_test::SameAs(image, expected[i])) << "PSNR " << h264_test::Psnr(image, expected[i]);
    }
  }
}

// 1920 x 1080 is coded as 1920 x 1088 and cropped; 720 x 576 is field coded.
const FidelityCase kFidelityCases[] = {
    {"baseline_176x144", {176, 144, "baseline", 8, 4}},
    {"main_352x288", {352, 288, "main", 8, 4}},
    {"high_640x480_four_gops", {640, 480, "high", 12, 3}},
    {"high_1280x720", {1280, 720, "high", 6, 3}},
    {"main_1440x1080", {1440, 1080, "main", 5, 5}},
    {"high_1920x1080_cropped", {1920, 1080, "high", 5, 5}},
    {"interlaced_high_720x576", {720, 576, "high", 8, 4, true}},
    {"interlaced_main_1920x1080", {1920, 1080, "main", 4, 2, true}},
    {"bt709_640x360", {640, 360, "high", 6, 3, false, true,
                       "-colorspace bt709 -color_primaries bt709 -color_trc bt709"}},
    {"full_range_320x240", {320, 240, "main", 6, 3, false, true, "-color_range pc"}},
    {"odd_macroblock_width_200x120", {200, 120, "baseline", 6, 3}},
};

INSTANTIATE_TEST_SUITE_P(Clips, Fidelity, ::testing::ValuesIn(kFidelityCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(H264Visualizer, field_coded_streams_are_deinterlaced_exactly_in_the_sx_build) {
  const Clip interlaced = MakeClip({720, 576, "high", 2, 2, true});
  const Clip progressive = MakeClip({720, 576, "high", 2, 2, false});
  ASSERT_NE(interlaced.reference[0], interlaced.blended[0]);  // the blend shows
  struct Case {
    const Clip& clip;
    MyCamera::H264Build build;
    bool deinterlacing;
  } cases[] = {
      {interlaced, MyCamera::H264Build::kSx, true},
      {interlaced, MyCamera::H264Build::kGeneric, false},
      {progressive, MyCamera::H264Build::kSx, false},
      {progressive, MyCamera::H264Build::kGeneric, false},
  };
  for (const Case& c : cases) {
    MyCamera::CDecoderH264 decoder(c.build);
    decoder.Configure(0, 0, c.clip.sprop);
    const bool sx = c.build == MyCamera::H264Build::kSx;
    const Bytes& frame = sx ? c.clip.accessUnits[0] : c.clip.pictureFrames[0];
    platform::CImage slot;
    ASSERT_TRUE(decoder.Decode(frame.data(), frame.size(), slot));
    EXPECT_EQ(decoder.IsDeinterlacing(), c.deinterlacing);
    EXPECT_TRUE(h264_test::SameAs(slot, c.deinterlacing ? c.clip.blended[0] : c.clip.reference[0]));
  }
}

// Every ToJpeg result decodes with djpeg to the picture that Visualize gives within 35 dB.
TEST(H264Visualizer, to_jpeg_decodes_with_djpeg_to_the_picture) {
  H264Host host;
  for (const ClipOptions& options : {ClipOptions{176, 144, "baseline", 4, 2}, ClipOptions{1920, 1080, "high", 3, 3},
                               ClipOptions{720, 576, "main", 3, 3, true}}) {
    const Clip clip = MakeClip(options);
    for (const Build& build : {kSx, kGeneric}) {
      SCOPED_TRACE(std::string(build.name) + " " + std::to_string(options.width));
      auto pictures = host.Make(build, ConfigFor(clip.sprop));
      auto jpegs = host.Make(build, ConfigFor(clip.sprop));
      const std::vector<Bytes>& frames = FramesFor(build, clip);
      for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto picture = pictures->Visualize(Frame(frames[i], i));
        const auto jpeg = jpegs->ToJpeg(Frame(frames[i], i));
        ASSERT_NE(picture, nullptr);
        ASSERT_NE(jpeg, nullptr);
        EXPECT_TRUE(jpeg->GetTimeStamp() == StampOf(i));
        EXPECT_TRUE(jpeg->GetBlock().GetTimeStamp() == StampOf(i));
        ASSERT_GT(jpeg->GetSize(), 2u);
        EXPECT_EQ(jpeg->GetData()[0], 0xFF);
        EXPECT_EQ(jpeg->GetData()[1], 0xD8);
        EXPECT_GE(h264_test::JpegPsnr(jpeg->GetData(), jpeg->GetSize(), picture->GetImage()), 35.0) << i;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Exports and configuration edge cases.

TEST(H264Visualizer, each_module_exports_the_visualizer_pair_only) {
  KestraTest::CTestHost host;
  for (const Build& build : {kSx, kGeneric}) {
    const auto loader = KestraLib::CFactoryImpl::GetLoader(host.GetPathConfig(), build.library);
    loader->Load({L"CreateMotionVisualizer", L"DeleteMotionVisualizer"});
    using Create = KestraLib::CreateExport<KestraLib::IMotionVisualizer>;
    using Delete = KestraLib::DeleteExport<KestraLib::IMotionVisualizer>;
    const auto create = reinterpret_cast<Create>(loader->GetEntry(L"CreateMotionVisualizer"));
    const auto destroy = reinterpret_cast<Delete>(loader->GetEntry(L"DeleteMotionVisualizer"));
    destroy(nullptr);  // ignored
    KestraLib::IMotionVisualizer* made = create();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetMotionConfig(), nullptr);
    EXPECT_NE(dynamic_cast<KestraLib::IMotionVisualizerEx*>(made), nullptr);
    destroy(made);
    for (const wchar_t* other : {L"CreateBinaryTakerLive", L"CreateImageVisualizer",
                                 L"CreateAudioWavelizer", L"NewMotionVisualizer"})
      EXPECT_THROW(loader->Load({other}), KestraLib::CException_InstallDataError);
  }
}

TEST(H264Visualizer, without_what_the_build_needs_there_is_no_decoder_state) {
  const Clip clip = MakeClip({176, 144, "baseline", 2, 2});
  H264Host host;
  struct Case {
    const Build& build;
    KestraLib::CMotionConfig config;
    bool decodes;
  } cases[] = {
      {kSx, ConfigFor(""), false},
      {kGeneric, ConfigFor(""), false},
      {kSx, ConfigFor(clip.sprop, false), true},       // Sx starts at 0 x 0 without a resolution
      {kGeneric, ConfigFor(clip.sprop, false), false},  // the generic build needs both keys
      {kGeneric, ConfigFor(clip.sprop), true},
  };
  for (const Case& c : cases) {
    auto visualizer = host.Make(c.build, c.config);
    const Bytes& first = FramesFor(c.build, clip)[0];
    if (c.decodes) {
      const auto picture = visualizer->Visualize(Frame(first));
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(picture->GetImage().GetWidth(), 176);
      continue;
    }
    const int visualizeLine = c.build.sx ? 150 : 140;
    const int intoLine = c.build.sx ? 265 : 237;
    ExpectUserDataError([&] { visualizer->Visualize(Frame(first)); }, L"Resolution Unknown.",
                        visualizeLine, "MotionVisualizer");
    ExpectUserDataError([&] { visualizer->ToJpeg(Frame(first)); }, L"Resolution Unknown.",
                        visualizeLine, "MotionVisualizer");
    std::unique_ptr<KestraLib::CPicture> picture;
    ExpectUserDataError([&] { host.Ex(*visualizer).VisualizeInto(picture, Frame(first)); },
                        L"Resolution Unknown.", intoLine, "MotionVisualizer");
    // Reset without a state does nothing; the configuration is still held.
    visualizer->Reset();
    ASSERT_NE(visualizer->GetMotionConfig(), nullptr);
  }
}

TEST(H264Visualizer, format_word_is_checked_exactly) {
  H264Host host;
  for (const Build& build : {kSx, kGeneric}) {
    auto visualizer = host.Create(build);
    for (const wchar_t* format : {L"h264", L"H264 ", L"H.264", L"Mpeg4"}) {
      try {
        visualizer->SetMotionConfig(KestraLib::CMotionConfig(format, L"RTP", L"25", 320, 240));
        ADD_FAILURE() << "accepted";
      } catch (const KestraLib::CException_CameraDataError& e) {
        EXPECT_STREQ(e.GetWideMessage(), L"Bad MotionConfig.");
        EXPECT_EQ(e.GetLine(), build.sx ? 127 : 117);
        EXPECT_STREQ(e.GetRevision(), "$Rev: 281 $");
      }
      EXPECT_EQ(visualizer->GetMotionConfig(), nullptr);
    }
    EXPECT_TRUE(visualizer->IsEx());
  }
}

// A sprop text without a comma: no prefix. Sx then needs the parameter sets in band behind an
// AUD; the generic build's first frame, the bare IDR slice, cannot be initialised, and every
// key frame tries again.
TEST(H264Visualizer, sprop_without_a_comma_gives_no_prefix) {
  const Clip clip = MakeClip({352, 288, "main", 4, 2});
  const std::string noComma = clip.sprop.substr(0, clip.sprop.find(','));
  H264Host host;
  auto sx = host.Make(kSx, ConfigFor(noComma));
  for (std::size_t i = 0; i < clip.accessUnits.size(); ++i) {
    const auto picture = sx->Visualize(Frame(clip.accessUnits[i], i));
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(h264_test::SameAs(picture->GetImage(), clip.reference[i]));
  }
  auto generic = host.Make(kGeneric, ConfigFor(noComma));
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      generic->Visualize(Frame(clip.pictureFrames[0]));
      ADD_FAILURE() << "no throw";
    } catch (const KestraLib::CException_UserDataError& e) {
      // libavcodec: "non-existing PPS 0 referenced", invalid data at the init site.
      EXPECT_STREQ(e.GetFile(), "DecoderH264");
      EXPECT_STREQ(e.GetWideMessage(), L"GetFrame fail UMC_ERR_SYNC");
      EXPECT_EQ(e.GetLine(), 228);
    }
  }
  // Frames that cannot start the decoder still give no picture and no error.
  EXPECT_EQ(generic->Visualize(Frame(clip.pictureFrames[1])), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Starting and restarting.

TEST(H264Visualizer, p_frames_before_the_first_idr_give_no_picture_and_no_error) {
  const Clip clip = MakeClip({352, 288, "high", 8, 4});
  ASSERT_TRUE(clip.keyFrames[4]);
  H264Host host;
  for (const Build& build : {kSx, kGeneric}) {
    SCOPED_TRACE(build.name);
    auto visualizer = host.Make(build, ConfigFor(clip.sprop));
    auto& ex = host.Ex(*visualizer);
    const std::vector<Bytes>& frames = FramesFor(build, clip);
    for (std::size_t i = 1; i < 4; ++i) {
      EXPECT_FALSE(visualizer->IsKeyFrame(*Frame(frames[i])));
      EXPECT_EQ(visualizer->Visualize(Frame(frames[i], i)), nullptr);
      EXPECT_EQ(visualizer->ToJpeg(Frame(frames[i], i)), nullptr);
      std::unique_ptr<KestraLib::CPicture> picture;
      EXPECT_FALSE(ex.VisualizeInto(picture, Frame(frames[i], i)));
      EXPECT_EQ(picture, nullptr);
    }
    for (std::size_t i = 4; i < frames.size(); ++i) {
      const auto picture = visualizer->Visualize(Frame(frames[i], i));
      ASSERT_NE(picture, nullptr);
      EXPECT_TRUE(h264_test::SameAs(picture->GetImage(), clip.reference[i])) << i;
    }
    // Reset waits for the next key frame again; so does a new configuration.
    visualizer->Reset();
    EXPECT_EQ(visualizer->Visualize(Frame(frames[5])), nullptr);
    visualizer->SetMotionConfig(ConfigFor(clip.sprop));
    EXPECT_EQ(visualizer->Visualize(Frame(frames[5])), nullptr);
    EXPECT_NE(visualizer->Visualize(Frame(frames[4])), nullptr);
  }
}

// Without delimiters the Sx build puts the configured parameter sets in front of each key
// frame's first picture NAL unit and drops what comes before it (in-band SPS, PPS, SEI).
TEST(H264Visualizer, sx_undelimited_key_frames_get_the_prefix) {
  ClipOptions options{640, 480, "high", 6, 3};
  options.delimiters = false;
  const Clip clip = MakeClip(options);
  ASSERT_EQ(clip.accessUnits.size(), 6u);
  H264Host host;
  auto visualizer = host.Make(kSx, ConfigFor(clip.sprop));
  for (std::size_t i = 0; i < clip.accessUnits.size(); ++i) {
    EXPECT_EQ(visualizer->IsKeyFrame(*Frame(clip.accessUnits[i])), clip.keyFrames[i]);
    const auto picture = visualizer->Visualize(Frame(clip.accessUnits[i], i));
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(h264_test::SameAs(picture->GetImage(), clip.reference[i])) << i;
  }
}

TEST(H264Visualizer, visualize_into_reuses_the_callers_picture) {
  const Clip small = MakeClip({176, 144, "baseline", 3, 3});
  const Clip large = MakeClip({352, 288, "baseline", 3, 3});
  H264Host host;
  auto visualizer = host.Make(kSx, ConfigFor(small.sprop));
  auto& ex = host.Ex(*visualizer);
  std::unique_ptr<KestraLib::CPicture> picture;
  ASSERT_TRUE(ex.VisualizeInto(picture, Frame(small.accessUnits[0], 0)));
  ASSERT_NE(picture, nullptr);
  KestraLib::CPicture* holder = picture.get();
  const std::uint8_t* bits = picture->GetImage().GetBuffer();
  for (std::size_t i = 1; i < 3; ++i) {
    ASSERT_TRUE(ex.VisualizeInto(picture, Frame(small.accessUnits[i], i)));
    EXPECT_EQ(picture.get(), holder);
    EXPECT_EQ(picture->GetImage().GetBuffer(), bits);
    EXPECT_TRUE(picture->GetTimeStamp() == StampOf(i));
    EXPECT_TRUE(h264_test::SameAs(picture->GetImage(), small.reference[i]));
  }
  // Another stream of another size: the picture takes the new size.
  visualizer->SetMotionConfig(ConfigFor(large.sprop));
  ASSERT_TRUE(ex.VisualizeInto(picture, Frame(large.accessUnits[0], 7)));
  EXPECT_EQ(picture.get(), holder);
  EXPECT_EQ(picture->GetImage().GetWidth(), 352);
  EXPECT_TRUE(h264_test::SameAs(picture->GetImage(), large.reference[0]));
}

// Deferred conversions, run on another thread while the visualizer decodes up to three frames
// ahead, give exactly VisualizeInto's pictures; each conversion object handed back is reused.
// Behind the Sx build's deinterlacing stage the picture comes complete.
TEST(H264Visualizer, deferred_conversions_give_the_same_pictures_on_another_thread) {
  const Clip progressive = MakeClip({640, 480, "high", 9, 4});
  const Clip interlaced = MakeClip({720, 576, "high", 3, 3, true});
  H264Host host;
  for (const Build& build : {kSx, kGeneric}) {
    for (const Clip* clip : {&progressive, &interlaced}) {
      SCOPED_TRACE(std::string(build.name) + " " + std::to_string(clip->width));
      const bool complete = build.sx && clip->options.interlaced;
      const std::vector<Bytes>& frames = FramesFor(build, *clip);
      auto into = host.Make(build, ConfigFor(clip->sprop));
      auto deferred = host.Make(build, ConfigFor(clip->sprop));
      struct Slot {
        std::unique_ptr<KestraLib::CPicture> picture;
        KestraLib::PictureConversionPtr conversion;
      };
      std::vector<Slot> slots(3);
      std::vector<const KestraLib::IPictureConversion*> made(slots.size(), nullptr);
      // Frame k's picture: its conversion run on another thread, then against VisualizeInto's.
      const auto finish = [&](std::size_t k) {
        SCOPED_TRACE(k);
        Slot& done = slots[k % slots.size()];
        bool converted = true;
        if (done.conversion) {
          std::thread worker([&] { converted = done.conversion->ConvertInto(done.picture->GetImage()); });
          worker.join();
        }
        ASSERT_TRUE(converted);
        std::unique_ptr<KestraLib::CPicture> expected;
        ASSERT_TRUE(host.Ex(*into).VisualizeInto(expected, Frame(frames[k], k)));
        const platform::CImage& a = done.picture->GetImage();
        const platform::CImage& b = expected->GetImage();
        ASSERT_EQ(a.GetWidth(), b.GetWidth());
        ASSERT_EQ(a.GetHeight(), b.GetHeight());
        ASSERT_EQ(a.GetPitch(), b.GetPitch());
        EXPECT_EQ(0, std::memcmp(a.GetBuffer(), b.GetBuffer(), std::size_t(-a.GetPitch()) * std::size_t(a.GetHeight())));
      };
      for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        if (i >= slots.size()) finish(i - slots.size());
        Slot& slot = slots[i % slots.size()];
        ASSERT_TRUE(host.Ex(*deferred).VisualizeDeferred(slot.picture, Frame(frames[i], i), slot.conversion));
        ASSERT_NE(slot.picture, nullptr);
        EXPECT_TRUE(slot.picture->GetTimeStamp() == StampOf(i));
        EXPECT_EQ(slot.conversion == nullptr, complete);
        if (!complete && made[i % slots.size()]) {
          EXPECT_EQ(slot.conversion.get(), made[i % slots.size()]);
        }
        made[i % slots.size()] = slot.conversion.get();
      }
      for (std::size_t k = frames.size() > slots.size() ? frames.size() - slots.size() : 0; k < frames.size(); ++k)
        finish(k);
    }
  }
}

// Truncated and garbage frames after the start give a picture or the decoder's error, never a
// read outside the frame; the next key frame decodes as ever.
TEST(H264Visualizer, damaged_frames_fail_cleanly) {
  const Clip clip = MakeClip({352, 288, "main", 6, 3});
  H264Host host;
  for (const Build& build : {kSx, kGeneric}) {
    SCOPED_TRACE(build.name);
    const std::vector<Bytes>& frames = FramesFor(build, clip);
    auto visualizer = host.Make(build, ConfigFor(clip.sprop));
    ASSERT_NE(visualizer->Visualize(Frame(frames[0])), nullptr);
    std::vector<Bytes> damaged;
    for (const Bytes& frame : {frames[1], frames[3]}) {
      for (const std::size_t keep : {std::size_t(5), std::size_t(12), frame.size() / 2, frame.size() - 1})
        damaged.emplace_back(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(keep));
    }
    Bytes garbage = build.sx ? Bytes{0, 0, 0, 1, 0x09, 0xf0, 0, 0, 1, 0x41} : Bytes{0, 0, 1, 0x41};
    for (int k = 0; k < 300; ++k) garbage.push_back(static_cast<std::uint8_t>(k * 37 + 11));
    damaged.push_back(garbage);
    damaged.push_back(Bytes{0, 0, 1, 0x65});
    damaged.push_back(Bytes{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1});
    for (const Bytes& frame : damaged) {
      try {
        const auto picture = visualizer->Visualize(Frame(frame));
        if (picture) {
          EXPECT_EQ(picture->GetImage().GetWidth(), 352);
          EXPECT_EQ(picture->GetImage().GetHeight(), 288);
        }
      } catch (const KestraLib::CException_UserDataError& e) {
        EXPECT_STREQ(e.GetFile(), "DecoderH264");
      }
    }
    const auto picture = visualizer->Visualize(Frame(frames[3]));
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(h264_test::SameAs(picture->GetImage(), clip.reference[3]));
  }
}

// What libavcodec answers for frames it cannot use once started, through the status table: a
// slice header cut short, or a frame without any slice, is UMC_ERR_SYNC (libavcodec's invalid
// data). (The retries on UMC_ERR_NOT_ENOUGH_DATA: DecoderH264_test.cpp.)
TEST(H264Visualizer, unusable_frames_after_the_start_throw_the_mapped_status) {
  const Clip clip = MakeClip({176, 144, "baseline", 3, 3});
  H264Host host;
  struct Case {
    const Build& build;
    Bytes frame;
    const wchar_t* message;
    int line;
  } cases[] = {
      {kSx, {0, 0, 0, 1, 0x09, 0x30, 0, 0, 0, 1, 0x41, 0x9a}, L"GetFrame fail UMC_ERR_SYNC", 405},
      {kGeneric, {0, 0, 1, 0x41, 0x9a}, L"GetFrame fail UMC_ERR_SYNC", 314},
      // Filler data only: libavcodec finds no slice to start a picture on.
      {kGeneric, {0, 0, 1, 0x0c, 0xff, 0xff, 0x80}, L"GetFrame fail UMC_ERR_SYNC", 314},
  };
  for (const Case& c : cases) {
    auto visualizer = host.Make(c.build, ConfigFor(clip.sprop));
    ASSERT_NE(visualizer->Visualize(Frame(FramesFor(c.build, clip)[0])), nullptr);
    ExpectUserDataError([&] { visualizer->Visualize(Frame(c.frame)); }, c.message, c.line, "DecoderH264");
    // Still started: the next frame decodes.
    const auto picture = visualizer->Visualize(Frame(FramesFor(c.build, clip)[1]));
    ASSERT_NE(picture, nullptr);
  }
}

// --- A parameter set declaring a huge picture -------------------------------------------------

// Bits of an RBSP, read and written most significant first.
class CBits {
 public:
  explicit CBits(Bytes bytes = {}) : m_bytes(std::move(bytes)) {}
  bool More() const { return m_read < m_bytes.size() * 8; }
  unsigned Bit() {
    const unsigned bit = (m_bytes[m_read / 8] >> (7 - m_read % 8)) & 1;
    ++m_read;
    return bit;
  }
  unsigned Bits(int n) {
    unsigned v = 0;
    while (n-- > 0) v = v << 1 | Bit();
    return v;
  }
  unsigned Ue() {
    int zeros = 0;
    while (Bit() == 0) ++zeros;
    return (1u << zeros) - 1 + Bits(zeros);
  }
  void Put(unsigned value, int n) {
    while (n-- > 0) {
      if (m_written % 8 == 0) m_bytes.push_back(0);
      m_bytes.back() |= std::uint8_t(((value >> n) & 1) << (7 - m_written % 8));
      ++m_written;
    }
  }
  void PutUe(unsigned value) {
    const unsigned v = value + 1;
    int bits = 0;
    while ((v >> bits) > 1) ++bits;
    Put(0, bits);
    Put(v, bits + 1);
  }
  const Bytes& Written() const { return m_bytes; }

 private:
  Bytes m_bytes;
  std::size_t m_read = 0, m_written = 0;
};

// A baseline SPS NAL unit (header byte first, emulation prevention in place) with its picture
// size replaced by widthMbs x heightMbs macroblocks; every other field is copied.
Bytes WithPictureSize(const Bytes& nal, unsigned widthMbs, unsigned heightMbs) {
  Bytes rbsp;
  for (std::size_t i = 1; i < nal.size(); ++i) {
    if (i >= 3 && nal[i] == 3 && nal[i - 1] == 0 && nal[i - 2] == 0 && rbsp.size() >= 2 &&
        rbsp[rbsp.size() - 1] == 0 && rbsp[rbsp.size() - 2] == 0)
      continue;
    rbsp.push_back(nal[i]);
  }
  CBits in(rbsp), out;
  out.Put(in.Bits(24), 24);  // profile, constraint flags, level
  EXPECT_EQ(rbsp[0], 66) << "a baseline SPS";
  out.PutUe(in.Ue());        // seq_parameter_set_id
  out.PutUe(in.Ue());        // log2_max_frame_num_minus4
  const unsigned pocType = in.Ue();
  out.PutUe(pocType);
  EXPECT_NE(pocType, 1u);
  if (pocType == 0) out.PutUe(in.Ue());
  out.PutUe(in.Ue());        // max_num_ref_frames
  out.Put(in.Bit(), 1);      // gaps_in_frame_num_value_allowed_flag
  in.Ue();
  in.Ue();
  out.PutUe(widthMbs - 1);
  out.PutUe(heightMbs - 1);
  while (in.More()) out.Put(in.Bit(), 1);  // the rest, trailing bits included
  Bytes result{nal[0]};
  int zeros = 0;
  for (const std::uint8_t b : out.Written()) {
    if (zeros >= 2 && b <= 3) {
      result.push_back(3);
      zeros = 0;
    }
    result.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return result;
}

// Peak resident memory of this process since ResetPeakMemory, in MiB.
long PeakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A small key frame whose SPS declares 16000 x 16000 (sides within the limit, the picture
// beyond it) is refused before the picture is allocated, as a frame the decoder cannot use.
TEST(H264Visualizer, a_parameter_set_declaring_a_huge_picture_is_refused) {
  const Clip clip = MakeClip({64, 48, "baseline", 1, 1});
  const Bytes& unit = clip.accessUnits[0];
  H264AccessUnitInfo info;
  ASSERT_TRUE(ScanH264AccessUnit(unit.data(), unit.size(), info));
  ASSERT_GT(info.spsLength, 0);
  const Bytes sps(unit.begin() + info.spsOffset, unit.begin() + info.spsOffset + info.spsLength);
  Bytes huge(unit.begin(), unit.begin() + info.spsOffset);
  const Bytes patched = WithPictureSize(sps, 1000, 1000);
  huge.insert(huge.end(), patched.begin(), patched.end());
  huge.insert(huge.end(), unit.begin() + info.spsOffset + info.spsLength, unit.end());

  H264Host host;
  ResetPeakMemory();
  auto visualizer = host.Make(kSx, ConfigFor(clip.sprop));
  try {
    const auto picture = visualizer->Visualize(Frame(huge));
    EXPECT_EQ(picture, nullptr);
  } catch (const KestraLib::CException_UserDataError& e) {
    EXPECT_STREQ(e.GetFile(), "DecoderH264");
  }
  EXPECT_LT(PeakMemoryMiB(), 100);
  // The unpatched frame still decodes: the check is the picture's size, nothing else.
  auto fresh = host.Make(kSx, ConfigFor(clip.sprop));
  EXPECT_NE(fresh->Visualize(Frame(unit)), nullptr);
}

}  // namespace
