// Decoding of MPEG-4 Part 2 recordings (versions 224 and 340) through the model's MPEG-4
// visualizer and G.711 audio, against ffmpeg's decode of the same stream.
#include "DecodeTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace decodetest;
namespace models = recordings::models;

// Key frames fall on 0, 10 and 20, so key-frame sampling yields 30 / 10 = 3 pictures.
constexpr int kWidth = 176, kHeight = 144, kFrames = 30, kGop = 10;

TEST(Mpeg4Decode, EveryFrameBecomesAJpegOfItsPictureAndTheAudioPcm) {
  recordtest::RegisterRecordStore();
  const recordings::CCoreLibraryFolder library(Folder("kestralib") / "KestraLib", models::Modules(),
                                               models::All());
  const fs::path dir = Folder("clip");
  const recordings::CVideoClip clip = recordings::MakeMpeg4Clip(dir, kFrames, kGop, kWidth, kHeight);
  const std::vector<Bytes> muLaw = recordings::MakeMuLawFrames(dir, kFrames, 160);
  // The reader hands out the audio as one item at index 0, so the packets are joined before the
  // reference decode.
  const Bytes pcm = recordfixture::DecodeMuLaw(dir, recordings::Join(muLaw));
  for (int version : {224, 340}) {
    for (auto mode : {kAllFrames, kKeyFrames}) {
      SCOPED_TRACE(testing::Message() << version << " mode " << mode);
      recordings::CRecording r = recordings::CRecording::Of(clip, u"Mpeg4", models::kMpeg4G711, version);
      r.audio = muLaw;
      // Version and mode are part of the name, so the four recordings differ in path and in the
      // work folder named after the stem.
      const std::string name = "20240101120000_20240101120059_" + std::to_string(version) + "_" +
                               std::to_string(mode) + ".rec";
      const fs::path path = Folder("records") / name;
      // Folder keeps whatever an earlier run left there.
      fs::remove(path);
      ASSERT_EQ(recordings::WriteRecording(path, r), S_OK);
      auto reader = recordtest::CreateReader();
      ASSERT_EQ(recordtest::Open(reader, path), S_OK);
      ASSERT_EQ(Decode(reader, kAll, mode), S_OK);
      std::vector<int> shown;
      // Integer division rounds down to the last key frame: frame 17 shows 17 / 10 * 10 = 10.
      for (int i = 0; i < kFrames; ++i) shown.push_back(mode == kAllFrames ? i : i / kGop * kGop);
      // The count is of decoded pictures, 30 or 3, yet ExpectShown still asks for all 30 source
      // indices.
      EXPECT_EQ(FrameNum(reader), ULONG(mode == kAllFrames ? kFrames : kFrames / kGop));
      ExpectShown(reader, clip, shown);
      const CFrame audio = FrameData(reader, 0, kAudio);
      ASSERT_EQ(audio.hr, S_OK);
      EXPECT_TRUE(audio.bytes == pcm);
    }
  }
}

}  // namespace
