// The UI text binder against a real copy of the resource server and a pack written by the
// tree's pack writer.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ResourceServerFixture.h"
#include "platform/text.h"
#include "base/CDispSetting.h"
#include "base/CResourceText.h"

namespace {

// Starts every test from an unloaded binder and no registered server.
class ResourceText : public testing::Test {
 protected:
  void SetUp() override {
    // The binder is one object for the whole process, so a server loaded by an earlier test would
    // go on answering even after the registry file is gone. Both have to be reset for a test to
    // start without texts.
    std::filesystem::remove(platform::ComClassRegistryPath());
    text = CResourceText::GetInstance();
    text->Unload();
  }
  // Runs after the test body's locals are destroyed, so the server copy has by then unregistered
  // itself and removed its folder.
  void TearDown() override { text->Unload(); }
  CResourceText* text = nullptr;
};

}  // namespace

TEST_F(ResourceText, WithoutTheServerTextsReadNoText) {
  std::wstring out = L"stale";
  EXPECT_FALSE(text->IsLoaded());
  // The old value shows that a failed text read overwrites its output with the placeholder, while
  // the failed binary read below leaves its buffer alone.
  EXPECT_FALSE(text->GetText(out, 106003));
  EXPECT_EQ(out, L"(106003 : no text)");
  EXPECT_EQ(text->LoadText(-7), L"(-7 : no text)");
  std::vector<std::uint8_t> bytes = {9};
  EXPECT_FALSE(text->GetBinary(105900, bytes));
  EXPECT_EQ(bytes, std::vector<std::uint8_t>{9}) << "a failed read leaves the buffer";
}

TEST_F(ResourceText, LoadsOnceTheServerIsRegisteredLater) {
  CResourceServerCopy server("restext-later");
  // This failed request comes first on purpose: it must not be remembered, or the request after
  // Register would fail too.
  EXPECT_EQ(text->GetText(106003), L"(106003 : no text)");
  ASSERT_TRUE(server.Register());
  std::wstring out;
  EXPECT_TRUE(text->GetText(out, 106003)) << "the next request loads the server";
  EXPECT_EQ(out, L"終了しますか？");
  EXPECT_TRUE(text->IsLoaded());
  EXPECT_EQ(text->LoadText(105072), L"録画サーバーと通信できませんでした。");
  EXPECT_EQ(text->GetText(106020), L"絵文字\U0001F3A5") << "a character above U+FFFF";
  EXPECT_FALSE(text->GetText(out, 1));
  EXPECT_EQ(out, L"(1 : no text)");
  EXPECT_EQ(text->GetText(105900), L"(105900 : no text)") << "a picture is no text";

  // Unregistered again: the loaded binder keeps its server; once unloaded it cannot load.
  ASSERT_TRUE(server.Unregister());
  EXPECT_EQ(text->GetText(106003), L"終了しますか？");
  text->Unload();
  EXPECT_EQ(text->GetText(106003), L"(106003 : no text)");
}

TEST_F(ResourceText, Binaries) {
  CResourceServerCopy server("restext-binary");
  ASSERT_TRUE(server.Register());
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(text->GetBinary(105900, bytes));
  // An ASSERT, because the next lines index the vector and an EXPECT would let them read past a
  // short one.
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes[1], 'P');
  EXPECT_EQ(bytes[2], 'N');
  // One marker byte serves both failing reads: the comparison at the end holds only if neither of
  // them cleared or filled the buffer.
  bytes = {7};
  EXPECT_FALSE(text->GetBinary(105902, bytes)) << "a zero-size binary";
  EXPECT_FALSE(text->GetBinary(4242, bytes)) << "an unknown id";
  EXPECT_EQ(bytes, std::vector<std::uint8_t>{7});
}

TEST_F(ResourceText, DatesAndTimesByPictureTexts) {
  CResourceServerCopy server("restext-dates");
  ASSERT_TRUE(server.Register());
  // One date with a single-digit month and day tells padded pictures from unpadded ones: 106014
  // gives 07/05 where 106015 gives 7/5. 5 July 2024 was a Friday, which the weekday picture needs.
  struct DateCase {
    int id;
    const char* expected;
  } dates[] = {
      {106014, "2024/07/05"},
      {106015, "24/7/5"},
      {106016, "金曜日"},
      {106018, "2024年7月5日 H時"},  // a date picture copies time letters
      {-1, "2024/07/05"},           // the system's short date
      {-100, "2024/07/05"},
  };
  for (const auto& c : dates)
    EXPECT_EQ(platform::WideToUtf8(text->FormatDateText(c.id, 2024, 7, 5)), c.expected) << c.id;
  struct TimeCase {
    int id;
    int hour;
    const char* expected;
  } times[] = {
      {106017, 9, "09:05:07"},
      {106019, 15, "15:05"},   // always 24 hours, no marker
      {-1, 9, "9:05:07"},      // the system's time form
      {-1, 23, "23:05:07"},
  };
  for (const auto& c : times)
    EXPECT_EQ(platform::WideToUtf8(text->FormatTimeText(c.id, c.hour, 5, 7)), c.expected) << c.id;

  std::wstring out = L"stale";
  // 2023 is not a leap year, so 29 February is refused, and the stale text must be emptied rather
  // than kept.
  text->FormatDateText(out, 106014, 2023, 2, 29);
  EXPECT_EQ(out, L"") << "no such day";
  text->FormatDate(out, L"d'.'M'.'yyyy", 2001, 1, 1);
  EXPECT_EQ(out, L"1.1.2001");
  // Hours end at 23. The output still holds 1.1.2001 from the call before, so an empty result
  // proves that it was cleared.
  text->FormatTimeText(out, 106017, 24, 0, 0);
  EXPECT_EQ(out, L"");
}

TEST(Singletons, SixteenThreadsGetOneInstanceEach) {
  CResourceServerCopy server("restext-threads");
  ASSERT_TRUE(server.Register());
  constexpr int kThreads = 16;
  // Sized before the threads start, so each thread writes only its own element and no lock is
  // needed.
  std::vector<CResourceText*> texts(kThreads);
  std::vector<CDispSetting*> settings(kThreads);
  std::vector<std::wstring> answers(kThreads);
  {
    // The jthread destructors join at the end of this block, so all results are written before
    // they are compared.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        texts[i] = CResourceText::GetInstance();
        settings[i] = CDispSetting::GetInstance();
        answers[i] = texts[i]->GetText(106003);
      });
  }
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_NE(texts[i], nullptr);
    EXPECT_EQ(texts[i], texts[0]);
    EXPECT_NE(settings[i], nullptr);
    EXPECT_EQ(settings[i], settings[0]);
    EXPECT_EQ(answers[i], L"終了しますか？");
  }
  // A plain TEST has no TearDown, so the binder is unloaded here, while the server copy and its
  // folder still exist.
  texts[0]->Unload();
}
