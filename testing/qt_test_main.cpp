// Main of every test executable with Qt: the private test environment, then the application
// object (a QApplication when KESTRA_QT_WIDGETS is defined, else a QGuiApplication) on the
// offscreen platform unless QT_QPA_PLATFORM chooses another (a window test under Xvfb).
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_home.h"

#ifdef KESTRA_QT_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv) {
  testhome::CTestHome home;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  int qtArgc = 1;
  TestApplication application(qtArgc, argv);
  return RUN_ALL_TESTS();
}
