// The label texts of the built resource packs keep the shapes the selector reads back: the
// date label (106031) with the year in characters 0-3, the month in 5-6 and the day in 8-9,
// the hour label (106032) beginning with the two-digit hour, and the seconds marker (106033)
// found after the first character of a time label with seconds. A pack whose text does not
// fit its format shows the text as it stands.
#include <gtest/gtest.h>

#include <filesystem>

#include "SelectorTestSupport.h"
#include "TestFolder.h"
#include "platform/com.h"
#include "base/CResourceText.h"
#include "base/UiTextFormat.h"

namespace {

namespace fs = std::filesystem;

// The run-time tree's resource server, with another pack as its default, for one scope.
class CPackServer {
 public:
  CPackServer(const KestraTest::CTestFolder& folder, const fs::path& pack) : m_module(folder / "UiResources.so") {
    fs::copy_file(fs::path(KESTRA_OUT_DIR) / "UiResources.so", m_module, fs::copy_options::overwrite_existing);
    fs::create_directories(folder / "res");
    fs::copy_file(pack, folder / "res/default.dat", fs::copy_options::overwrite_existing);
    EXPECT_EQ(platform::ComRegisterModule(m_module), S_OK);
    CResourceText::GetInstance()->Unload();
  }
  ~CPackServer() {
    platform::ComRegisterModule(fs::path(KESTRA_OUT_DIR) / "UiResources.so");
    CResourceText::GetInstance()->Unload();  // the next text loads the tree's own server again
  }

 private:
  fs::path m_module;
};

TEST(SelectorTexts, BuiltPacksKeepTheLabelShapes) {
  selectortest::RegisterModules();
  for (const char* pack : {"default.dat", "1033.dat"}) {
    SCOPED_TRACE(pack);
    KestraTest::CTestFolder folder(std::string("selector-pack-") + pack);
    const CPackServer server(folder, fs::path(KESTRA_OUT_DIR) / "res" / pack);
    CResourceText& texts = *CResourceText::GetInstance();
    std::wstring format;
    ASSERT_TRUE(texts.GetText(format, 106031));
    const auto date = shell::FormatUiText(format, {L"2009", L"10", L"23"});
    ASSERT_TRUE(date.has_value()) << "106031 takes three texts";
    ASSERT_GE(date->size(), 10u);
    EXPECT_EQ(date->substr(0, 4), L"2009");
    EXPECT_EQ(date->substr(5, 2), L"10");
    EXPECT_EQ(date->substr(8, 2), L"23");
    ASSERT_TRUE(texts.GetText(format, 106032));
    const auto hour = shell::FormatUiText(format, {7});
    ASSERT_TRUE(hour.has_value()) << "106032 takes one integer";
    EXPECT_EQ(hour->substr(0, 2), L"07");
    std::wstring marker;
    ASSERT_TRUE(texts.GetText(marker, 106033));
    ASSERT_FALSE(marker.empty());
    EXPECT_NE(std::wstring(L"07分45秒").find(marker, 1), std::wstring::npos) << "the seconds marker of a time label";
    EXPECT_EQ(std::wstring(L"07分").find(marker, 1), std::wstring::npos);
  }
}

}  // namespace
