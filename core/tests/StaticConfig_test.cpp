// Configurations built while the program's static objects are constructed (a plug-in's
// default configuration, say) must not depend on the order in which translation units
// initialise: the key names they use are constants, not objects built at start-up.
#include "KestraLib/MediaConfig.h"

#include <gtest/gtest.h>

namespace {

const KestraLib::CMotionConfig kStaticMotion(L"H264", L"Rtp");
const KestraLib::CImageConfig kStaticImage(L"Jpeg", L"Http", 640, 480);
const KestraLib::CAudioConfig kStaticAudio(L"G711", L"Rtp");

TEST(StaticConfig, BuiltBeforeMainKeepTheirKeys) {
  EXPECT_EQ(kStaticMotion.GetFormat(), L"H264");
  EXPECT_EQ(kStaticMotion.GetTransport(), L"Rtp");
  EXPECT_EQ(kStaticImage.GetFormat(), L"Jpeg");
  EXPECT_EQ(kStaticImage.GetResolutionWidth(), 640);
  EXPECT_EQ(kStaticAudio.GetFormat(), L"G711");
}

}  // namespace
