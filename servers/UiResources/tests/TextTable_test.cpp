// The text table of the packs and the pack writer tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "TestFolder.h"
#include "UiResources/ResourceMaster.h"
#include "UiResources/TextTable.h"
#include "platform/text.h"

using namespace UiResources;

TEST(TextTable, ParsesTextsBinariesAndEscapes) {
  const auto rows = ParseTextTable(
      "# comment\n"
      "\n"
      "100\tはい\tYes\r\n"
      "101\ta\\nb\\\\c\\0d\\t\tx\n"
      "102\t@img/a.png\n"
      "103\t@img/ja.png\t@img/en.png\n"
      "104\t\t\n");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].japanese, "はい");
  EXPECT_EQ(rows[0].english, "Yes") << "a CR line end is dropped";
  EXPECT_EQ(rows[1].japanese, "a\nb\\c\\0d\t") << "unknown escapes stay as written";
  EXPECT_TRUE(rows[2].binary);
  EXPECT_EQ(rows[2].english, "img/a.png") << "one file serves both languages";
  EXPECT_EQ(rows[3].english, "img/en.png");
  EXPECT_EQ(rows[4].japanese, "");
  EXPECT_EQ(rows[4].line, 7);
}

TEST(TextTable, RefusesMalformedLines) {
  // In order: an id with a stray letter, no id, a text in one language only, a column too many, an
  // id used twice, an id beyond 32 bits, an image paired with a text, and an image without a file
  // name. Only an image row may leave out its second column.
  for (const char* table : {"12x\ta\tb\n", "\ta\tb\n", "1\tonly one\n", "1\ta\tb\tc\n",
                            "1\ta\tb\n1\tc\td\n", "99999999999\ta\tb\n", "1\t@a.png\tb.png\n",
                            "1\t@\n"}) {
    EXPECT_THROW(ParseTextTable(table), CTextTableError) << table;
  }
}

// The project's own table: both languages for every text, images that exist, and packs in the
// run-time tree that hold exactly what the table says.
class ProjectTable : public testing::Test {
 protected:
  const std::filesystem::path tableFile =
      std::filesystem::path(KESTRA_SOURCE_DIR) / "servers/UiResources/texts/ui_texts.tsv";
  const std::filesystem::path res = std::filesystem::path(KESTRA_OUT_DIR) / "res";
};

TEST_F(ProjectTable, PacksHoldEveryRowOfTheTable) {
  const auto rows = ReadTextTable(tableFile);
  ASSERT_GT(rows.size(), 80u);
  for (const auto& [file, language] : {std::pair{"default.dat", PackLanguage::Japanese},
                                       std::pair{"1033.dat", PackLanguage::English}}) {
    ResourceMaster master;
    ASSERT_TRUE(master.Load(res / file)) << file;
    // The parser refuses repeated ids, so equal counts mean that no row was dropped or merged on
    // its way into the pack.
    EXPECT_EQ(master.EntryCount(), rows.size());
    for (const CTextTableRow& row : rows) {
      const std::string& value = language == PackLanguage::Japanese ? row.japanese : row.english;
      const int id = static_cast<int>(row.id);
      if (row.binary) {
        // Image paths in the table are relative to the folder of the table file.
        const auto bytes = KestraTest::CTestFolder::Read(tableFile.parent_path() / value);
        ASSERT_GT(bytes.size(), 8u) << value;
        // A PNG file starts with 0x89 and then 'P'. The size assertion before this makes the index
        // valid.
        EXPECT_EQ(bytes[1], 'P') << value << " is a PNG file";
        std::vector<std::uint8_t> out(bytes.size());
        EXPECT_EQ(master.GetBinary(id, out.data(), static_cast<int>(out.size())),
                  static_cast<int>(bytes.size()));
        EXPECT_EQ(out, bytes) << row.id;
      } else {
        EXPECT_FALSE(value.empty()) << row.id << " has a text in " << file;
        const char16_t* text = master.GetText(id);
        ASSERT_NE(text, nullptr) << row.id;
        // The pack holds UTF-16 and the table UTF-8, so the text is converted back before the two
        // are compared.
        EXPECT_EQ(platform::Utf16ToUtf8(text), value) << row.id;
      }
    }
  }
}

TEST_F(ProjectTable, TreeLabelsKeepTheShapeTheSelectorReadsBack) {
  // The date label carries the year in characters 0-3, the month in 5-6 and the day in 8-9.
  for (const CTextTableRow& row : ReadTextTable(tableFile)) {
    if (row.id != 106031) continue;
    for (const std::string& form : {row.japanese, row.english}) {
      // Positions are counted in wide characters, so a Japanese sign between the numbers takes one
      // place, not its three UTF-8 bytes.
      std::wstring label = platform::Utf8ToWide(form);
      for (const wchar_t* part : {L"2024", L"07", L"15"}) {
        // Each pass replaces the first "%s" still left, so year, month and day fill the form from
        // left to right. A form such as "%s/%s/%s" would become "2024/07/15", with the month at 5
        // and the day at 8.
        const std::size_t at = label.find(L"%s");
        ASSERT_NE(at, std::wstring::npos) << form;
        label.replace(at, 2, part);
      }
      EXPECT_EQ(label.substr(0, 4), L"2024") << form;
      EXPECT_EQ(label.substr(5, 2), L"07") << form;
      EXPECT_EQ(label.substr(8, 2), L"15") << form;
    }
    return;
  }
  // Reached only when the table has no row 106031, so removing the label fails the test instead of
  // skipping its checks.
  FAIL() << "no date label";
}

class PackWriterTool : public testing::Test {
 protected:
  // Returns the status from std::system, which is 0 only when the tool succeeds; callers compare
  // it with 0 and nothing else. The paths stand in single quotes for the shell, so they must not
  // contain one.
  int Run(const std::string& table, const std::string& language, const std::string& out) {
    const std::string command = std::string(UI_PACK_WRITER) + " '" + table + "' " + language +
                                " '" + out + "' 2>/dev/null";
    return std::system(command.c_str());
  }
  KestraTest::CTestFolder folder{"pack-writer"};
};

TEST_F(PackWriterTool, WritesALanguageOfATable) {
  KestraTest::CTestFolder::Write(folder / "t/table.tsv", "1\t日本語\tEnglish\n2\t@b.bin\n");
  KestraTest::CTestFolder::Write(folder / "t/b.bin", std::string("\x01\x02\x03", 3));
  // The out folder does not exist yet; the tool creates it. It finds b.bin beside the table, not
  // in the working directory.
  ASSERT_EQ(Run((folder / "t/table.tsv").string(), "en", (folder / "out/1033.dat").string()), 0);
  ResourceMaster master;
  ASSERT_TRUE(master.Load(folder / "out/1033.dat"));
  EXPECT_EQ(std::u16string(master.GetText(1)), u"English");
  EXPECT_EQ(master.GetBinary(2, nullptr, 0), 3);
}

TEST_F(PackWriterTool, FailsWithoutLeavingAPack) {
  KestraTest::CTestFolder::Write(folder / "bad.tsv", "1\ta\tb\n1\tc\td\n");
  KestraTest::CTestFolder::Write(folder / "missing.tsv", "1\t@nothing.png\n");
  // One table repeats an id, one names an image that is not there, and one does not exist. The
  // tool builds the whole pack before it opens its output, so none of them leaves a file.
  for (const char* table : {"bad.tsv", "missing.tsv", "absent.tsv"}) {
    EXPECT_NE(Run((folder / table).string(), "ja", (folder / "out.dat").string()), 0) << table;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.dat")) << table;
  }
  // The language is checked before the table is read, so "fr" ends the run with the usage message.
  EXPECT_NE(Run((folder / "bad.tsv").string(), "fr", (folder / "out.dat").string()), 0);
}
