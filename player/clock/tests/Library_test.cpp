// The library of the player's windows without Qt stays free of Qt, so that anything may link it.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

namespace {

TEST(WindowsLibrary, HasNoQtSymbol) {
  const std::string command = std::string("nm -C ") + KESTRA_WINDOWS_LIBRARY + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << output;
  ASSERT_NE(output.find("CPlayTime::GetTime"), std::string::npos) << "not the library: " << output.substr(0, 500);
  const std::regex qt(R"(\bQ[A-Z][A-Za-z]*::|\bqt_|\bQt::)");
  std::smatch found;
  EXPECT_FALSE(std::regex_search(output, found, qt)) << "Qt symbol: " << found.str();
}

}  // namespace
