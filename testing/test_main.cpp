// Main of every test executable without Qt.
#include <gtest/gtest.h>

#include "test_home.h"

int main(int argc, char** argv) {
  testhome::CTestHome home;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
