/*
 * Checks that the test main has set up a Qt application on the chosen platform with a private
 * home, and that Qt can write and read PNG and JPEG.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <cstdlib>
#include <string>

#ifdef KESTRA_QT_WIDGETS
#include <QApplication>
#endif

TEST(QtTestMain, ApplicationOnTheChosenPlatform) {
  ASSERT_NE(QGuiApplication::instance(), nullptr);
#ifdef KESTRA_QT_WIDGETS
  EXPECT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
#endif
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(QGuiApplication::platformName().toStdString(), std::string(chosen));
  // Searching backwards from position 0 can match only there, so this tests for a prefix.
  const std::string home = std::getenv("XDG_CONFIG_HOME");
  EXPECT_EQ(home.rfind(KESTRA_TEST_HOME, 0), 0u) << "the private test home is set up";
}

TEST(QtTestMain, PngAndJpegRoundTrip) {
  QImage image(7, 5, QImage::Format_RGB32);
  image.fill(qRgb(10, 200, 30));
  for (const char* format : {"PNG", "JPEG"}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(image.save(&buffer, format)) << format;
    QImage back;
    ASSERT_TRUE(back.loadFromData(bytes)) << format;
    // Only the size is compared, since JPEG is lossy and may alter the pixels.
    EXPECT_EQ(back.size(), image.size());
  }
}
