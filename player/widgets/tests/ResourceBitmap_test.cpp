// Pictures of the UI resource pack decoded by the binder.
#include <gtest/gtest.h>

#include <QImage>

#include "ResourceServerFixture.h"
#include "base/CResourceText.h"

TEST(ResourceBitmap, PicturesOfThePack) {
  std::filesystem::remove(platform::ComClassRegistryPath());
  CResourceText* text = CResourceText::GetInstance();
  text->Unload();
  QImage image(1, 1, QImage::Format_RGB32);
  EXPECT_FALSE(text->LoadBitmap(image, 105900)) << "no server";
  EXPECT_EQ(image.size(), QSize(1, 1));

  CResourceServerCopy server("resbitmap");
  ASSERT_TRUE(server.Register());
  ASSERT_TRUE(text->LoadBitmap(image, 105900));
  EXPECT_EQ(image.size(), QSize(12, 7));
  EXPECT_EQ(image.pixel(3, 3), qRgb(255, 0, 0));
  ASSERT_TRUE(text->LoadBitmap(image, 105901));
  EXPECT_EQ(image.size(), QSize(5, 9));
  EXPECT_TRUE(image.hasAlphaChannel());
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 255, 0));
  EXPECT_EQ(image.pixel(4, 8), qRgb(0, 0, 255));

  // Failures leave the picture as it was.
  for (int id : {105902 /* zero size */, 105903 /* no picture */, 106003 /* a text */, 4242}) {
    EXPECT_FALSE(text->LoadBitmap(image, id)) << id;
    EXPECT_EQ(image.size(), QSize(5, 9)) << id;
  }
  text->Unload();
}
