// The index files of a recording folder: reading, rebuilding from the folder's names, writing
// and deleting, checked against the independent writer of the test.
#include "RecServerClient/RecordIndex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "IndexFileWriter.h"
#include "TestFolder.h"
#include "platform/text.h"
#include "testzone/ScopedZone.h"

namespace RecServerClient {
namespace {

namespace fs = std::filesystem;
using indexfixture::Bytes;

// The time that the name part 20090101120000 stands for in Tokyo. Expected values are offsets from
// it in seconds: 900 is 12:15 and 3600 is 13:00.
constexpr std::int64_t k1200 = indexfixture::kTokyo20090101_1200;

// A recording folder in Tokyo time: empty record files and sub-folders made by name.
class RecordFolder : public testing::Test {
 protected:
  // The zone is set before any index is built, because the names are read as local time. The
  // test's name goes into the folder name to keep the tests apart.
  RecordFolder()
      : m_zone("Asia/Tokyo"),
        m_folder(std::string("index-") + testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  void Files(std::initializer_list<const char*> names) {
    for (const char* name : names) KestraTest::CTestFolder::Write(m_folder / name, std::string());
  }
  // Parent folders are created too, so basicIndex.dat/inside puts a folder that is not empty in
  // the place of the index file.
  void SubFolder(const char* name) { fs::create_directories(m_folder / name); }
  void Write(const char* name, const Bytes& bytes) { KestraTest::CTestFolder::Write(m_folder / name, bytes); }
  Bytes Read(const char* name) const { return KestraTest::CTestFolder::Read(m_folder / name); }
  bool Exists(const char* name) const {
    std::error_code ec;
    // Looks at the name itself without following a link, so a link whose target is gone still
    // counts as present.
    return fs::exists(fs::symlink_status(m_folder / name, ec));
  }
  std::wstring Folder() const { return platform::Utf8ToWide(m_folder.path().string()); }
  const fs::path& path() const { return m_folder.path(); }

  // Reads an index through GetAt, from position 0 until it refuses, and then checks that GetCount
  // agrees. It works for both kinds of index, and for a temporary one, since the entries are
  // copied out.
  template <class Index>
  static auto Entries(const Index& index) {
    std::vector<typename Index::EntryType> entries;
    typename Index::EntryType entry;
    for (std::uint32_t n = 0; index.GetAt(n, &entry); ++n) entries.push_back(entry);
    EXPECT_EQ(entries.size(), index.GetCount());
    return entries;
  }

 private:
  testzone::CScopedZone m_zone;
  KestraTest::CTestFolder m_folder;
};

using Basic = std::vector<BasicRecordEntry>;
using Event = std::vector<EventRecordEntry>;

TEST_F(RecordFolder, RebuildsFromRecordNamesOfFilesAndFolders) {
  Files({"20090101120000_20090101121500.dat", "20090101121500_20090101123000.jpg", "notes.txt"});
  SubFolder("20090101123000_20090101124500");
  BasicRecordIndex index(Folder());
  // False does not mean that the table is empty: it says that the entries came from the names. The
  // three records below include one that is a folder, and notes.txt is skipped.
  EXPECT_FALSE(index.Load()) << "nothing came from an index file";
  EXPECT_EQ(Entries(index), (Basic{{k1200, k1200 + 900}, {k1200 + 900, k1200 + 1800},
                                   {k1200 + 1800, k1200 + 2700}}));
  EXPECT_FALSE(index.IndexFileExists()) << "an index object never writes by itself";
}

TEST_F(RecordFolder, NamesOfOneRecordCountOnceAndTheLaterEndWins) {
  // The .dat and .jpg of the first record give one entry. The two records from 13:00 share a
  // start, and the end at 13:20, offset 4800, beats the one at 13:10.
  Files({"20090101120000_20090101121500.dat", "20090101120000_20090101121500.jpg",
         "20090101130000_20090101131000.dat", "20090101130000_20090101132000.dat",
         "20090101140000_20090101141500"});  // no extension: the name stays whole
  EXPECT_EQ(Entries(BasicRecordIndex(Folder())),
            (Basic{{k1200, k1200 + 900}, {k1200 + 3600, k1200 + 4800}, {k1200 + 7200, k1200 + 8100}}));
}

TEST_F(RecordFolder, NamesOfTheWrongShapeAreSkipped) {
  Files({
      "18991231120000_20090101121500.dat",      // year 1899
      "20091301120000_20090101121500.dat",      // month 13
      "20090101120000-20090101121500.dat",      // no underscore
      "20090101120000_20090101121500.dat.bak",  // only the last extension goes
      "20090101120000_2009010112150.dat",       // 28 characters
      "20090101120000_20090101121500_20090101120500.dat",  // an event name
      "20090431120000_20090431121500.dat",      // 31 April: accepted, rolls into 1 May
  });
  // One name of the seven is left. 31 April becomes 1 May, which in 2009 is 31 + 28 + 31 + 30 =
  // 120 days after 1 January.
  EXPECT_EQ(Entries(BasicRecordIndex(Folder())), (Basic{{k1200 + 120 * 86400, k1200 + 120 * 86400 + 900}}));
}

TEST_F(RecordFolder, EventNamesCarryThreeTimes) {
  Files({"20090101120000_20090101120500_20090101120100.dat",
         "20090101120000_20090101120500_20090101120200.jpg",  // same start and end: later event
         "20090101121000_20090101121500_20090101121100.dat",
         "20090101122000_20090101122500.dat",                  // a basic name
         "20090101123000_20090101123500020090101123100.dat",   // underscore missing
         "20090101124000_20090101124500_2009010112410x.dat"}); // leading digits: accepted
  // The first two names merge into one entry with the event of 12:02, offset 120. In the last name
  // the seconds read as 0, since the x ends the number, which gives 12:41:00, offset 2460.
  EXPECT_EQ(Entries(EventRecordIndex(Folder())),
            (Event{{k1200, k1200 + 300, k1200 + 120}, {k1200 + 600, k1200 + 900, k1200 + 660},
                   {k1200 + 2400, k1200 + 2700, k1200 + 2460}}));
}

TEST_F(RecordFolder, ReadsTheIndexFileInsteadOfTheNames) {
  // This record starts at 12:00 and must not show up below: while the index file is usable, the
  // names are not consulted.
  Files({"20090101120000_20090101121500.dat"});
  // Out of order, with a repeated start (the later record wins) and bytes after the entries.
  Bytes file = indexfixture::BasicIndexFile(
      {{k1200 + 900, k1200 + 1800}, {-5, 7}, {k1200 + 900, k1200 + 1000}});
  file.insert(file.end(), {1, 2, 3});
  Write("basicIndex.dat", file);
  BasicRecordIndex index(Folder());
  EXPECT_TRUE(index.Load());
  // Here the later record replaces the earlier one even though its end, 1000, comes before 1800.
  // For names it is the later end that wins.
  EXPECT_EQ(Entries(index), (Basic{{-5, 7}, {k1200 + 900, k1200 + 1000}}));

  // The event time lies far outside the span and is still returned unchanged, so an index file's
  // times are not checked against each other.
  Write("eventIndex.dat", indexfixture::EventIndexFile({{k1200, k1200 + 300, INT64_MIN}}));
  EventRecordIndex events(Folder());
  EXPECT_TRUE(events.Load());
  EXPECT_EQ(Entries(events), (Event{{k1200, k1200 + 300, INT64_MIN}}));
}

// Files that give no entries are left on disk, and the folder's names answer instead.
TEST_F(RecordFolder, UnusableIndexFilesAreRebuiltFromTheNames) {
  const std::vector<std::array<std::int64_t, 2>> two = {{1, 2}, {3, 4}};
  // A count of 4 bytes and two entries of 16 make 36 bytes. With 35, the second entry is
  // incomplete and the file as a whole is refused, the intact first entry included.
  Bytes tooShort = indexfixture::BasicIndexFile(two);
  tooShort.pop_back();
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"short header", {2, 0, 0}},
      {"count 0", indexfixture::BasicIndexFile(0, two)},
      {"count 5, two entries", indexfixture::BasicIndexFile(5, two)},
      {"last entry cut", tooShort},
      // 0x10000000 x 16 wraps to 0 in 32 bits.
      {"count 0x10000000", indexfixture::BasicIndexFile(0x10000000, two)},
      {"count 0xFFFFFFFF", indexfixture::BasicIndexFile(0xFFFFFFFF, two)},
  };
  Files({"20090101120000_20090101121500.dat"});
  for (const auto& c : cases) {
    Write("basicIndex.dat", c.file);
    BasicRecordIndex index(Folder());
    EXPECT_FALSE(index.Load()) << c.what;
    EXPECT_EQ(Entries(index), (Basic{{k1200, k1200 + 900}})) << c.what;
    EXPECT_EQ(Read("basicIndex.dat"), c.file) << c.what << ": the file stays as it was";
  }
  // 0xAAAAAAAB x 24 is 16 x 2^32 + 8. In 32 bits just the 8 would remain, which the 24 bytes of
  // the one entry seem to cover, so the size has to be computed in a wider type.
  Write("eventIndex.dat", indexfixture::EventIndexFile(0xAAAAAAAB, {{1, 2, 3}}));  // x 24 wraps to 8
  EXPECT_FALSE(EventRecordIndex(Folder()).Load());
}

TEST_F(RecordFolder, AnIndexThatIsNoRegularFileIsAbsentAndNeverBlocks) {
  Files({"20090101120000_20090101121500.dat"});
  ASSERT_EQ(mkfifo((path() / "basicIndex.dat").c_str(), 0600), 0);
  SubFolder("eventIndex.dat");
  BasicRecordIndex basic(Folder());  // would block for ever on a FIFO opened for reading
  EXPECT_FALSE(basic.Load());
  EXPECT_EQ(basic.GetCount(), 1u);
  // IndexFileExists asks whether the name is taken, by whatever it may be, while Load wants a
  // regular file. For the FIFO and the folder the two therefore disagree.
  EXPECT_TRUE(basic.IndexFileExists());
  EventRecordIndex events(Folder());
  EXPECT_FALSE(events.Load());
  EXPECT_TRUE(events.IndexFileExists());
  EXPECT_FALSE(events.DeleteIndexFile()) << "a folder is no index file";
  EXPECT_TRUE(Exists("eventIndex.dat"));
}

TEST_F(RecordFolder, SavesTheLayoutOfTheIndependentWriter) {
  // Created with the later record first; the saved file must hold the entries by start time.
  Files({"20090101121500_20090101123000.dat", "20090101120000_20090101121500.dat"});
  const BasicRecordIndex basic(Folder() + L"/");  // a trailing separator names the same file
  EXPECT_EQ(basic.IndexPath(), path() / "basicIndex.dat");
  ASSERT_TRUE(basic.Save());
  EXPECT_EQ(Read("basicIndex.dat"),
            indexfixture::BasicIndexFile({{k1200, k1200 + 900}, {k1200 + 900, k1200 + 1800}}));

  Files({"20090101120000_20090101120500_20090101120100.dat"});
  const EventRecordIndex events(Folder());
  ASSERT_TRUE(events.Save());
  EXPECT_EQ(Read("eventIndex.dat"), indexfixture::EventIndexFile({{k1200, k1200 + 300, k1200 + 60}}));
  // The five are three record files and two index files.
  EXPECT_EQ(std::distance(fs::directory_iterator(path()), fs::directory_iterator()), 5)
      << "no temporary file is left behind";
  EXPECT_EQ(fs::status(path() / "basicIndex.dat").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read)
      << "every player reads the index";
  // A new object is needed for this check, as the ones above got their entries from the names.
  EXPECT_TRUE(BasicRecordIndex(Folder()).Load()) << "what was saved is read back";
}

TEST_F(RecordFolder, AnEmptyTableSavesFourZeroBytesThatReadAsNothing) {
  const BasicRecordIndex empty(Folder());
  ASSERT_TRUE(empty.Save());
  EXPECT_EQ(Read("basicIndex.dat"), (Bytes{0, 0, 0, 0}));
  // A saved count of 0 must not be taken for a valid, empty index, or records that arrive in a
  // folder indexed while empty would stay hidden.
  Files({"20090101120000_20090101121500.dat"});
  BasicRecordIndex later(Folder());
  EXPECT_FALSE(later.Load());
  EXPECT_EQ(later.GetCount(), 1u) << "rebuilt from the folder";
}

TEST_F(RecordFolder, SaveReplacesALinkInsteadOfWritingThroughIt) {
  KestraTest::CTestFolder outside("index-outside");
  KestraTest::CTestFolder::Write(outside / "target", std::string("keep"));
  // The index name is a link to a file outside the folder. Saving has to put a regular file in
  // place of the link and leave the target's content alone.
  fs::create_symlink(outside / "target", path() / "basicIndex.dat");
  Files({"20090101120000_20090101121500.dat"});
  ASSERT_TRUE(BasicRecordIndex(Folder()).Save());
  EXPECT_EQ(KestraTest::CTestFolder::Read(outside / "target"), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path() / "basicIndex.dat")));
}

TEST_F(RecordFolder, SaveFailsWhereNoFileCanBeWritten) {
  Files({"20090101120000_20090101121500.dat"});
  SubFolder("basicIndex.dat/inside");  // a folder is never replaced
  const BasicRecordIndex index(Folder());
  EXPECT_FALSE(index.Save());
  EXPECT_EQ(index.GetCount(), 1u) << "the table still answers";
  EXPECT_TRUE(fs::is_directory(path() / "basicIndex.dat"));
  // The two are the record file and the folder with the index name; the iterator does not descend,
  // so the inner folder is not counted. A leftover temporary file would make three.
  EXPECT_EQ(std::distance(fs::directory_iterator(path()), fs::directory_iterator()), 2)
      << "nothing is left behind";
  // Saving does not create a missing recording folder.
  EXPECT_FALSE(EventRecordIndex(Folder() + L"/missing").Save());
}

TEST_F(RecordFolder, DeletesTheIndexFile) {
  const BasicRecordIndex index(Folder());
  // Without a file the result is false, whereas ClearCache of the COM classes reports success in
  // the same situation.
  EXPECT_FALSE(index.DeleteIndexFile()) << "nothing to delete";
  ASSERT_TRUE(index.Save());
  EXPECT_TRUE(index.IndexFileExists());
  EXPECT_TRUE(index.DeleteIndexFile());
  EXPECT_FALSE(index.IndexFileExists());
}

// Neither a path to a regular file nor a missing one throws; the object is built and has no
// entries.
TEST_F(RecordFolder, APathThatIsNoFolderGivesAnEmptyTable) {
  Files({"20090101120000_20090101121500.dat"});
  const BasicRecordIndex index(Folder() + L"/20090101120000_20090101121500.dat");
  EXPECT_EQ(index.GetCount(), 0u);
  const EventRecordIndex missing(Folder() + L"/missing");
  EXPECT_EQ(missing.GetCount(), 0u);
}

TEST_F(RecordFolder, FindsTheSpanThatHoldsATime) {
  // The first two spans touch at 900, and a gap runs from 1800 to 3600. Every span includes its
  // start and excludes its end.
  Write("basicIndex.dat", indexfixture::BasicIndexFile(
                              {{k1200, k1200 + 900}, {k1200 + 900, k1200 + 1800}, {k1200 + 3600, k1200 + 4500}}));
  const BasicRecordIndex index(Folder());
  const struct {
    std::int64_t time;
    bool found;
    std::uint32_t position;
  } cases[] = {
      {k1200 - 1, false, 0},     // before the first start
      {k1200, true, 0},          // at a start
      {k1200 + 899, true, 0},
      {k1200 + 900, true, 1},    // an end where the next entry starts
      {k1200 + 1800, false, 0},  // at an end with a gap after it
      {k1200 + 2000, false, 0},  // in the gap
      {k1200 + 4499, true, 2},
      {k1200 + 4500, false, 0},  // after the last end
  };
  for (const auto& c : cases) {
    // The marker shows that a miss leaves the position unwritten, so callers must look at the
    // return value first.
    std::uint32_t position = 77;
    EXPECT_EQ(index.Find(c.time, &position), c.found) << c.time - k1200;
    EXPECT_EQ(position, c.found ? c.position : 77u) << c.time - k1200;
  }
  std::uint32_t position = 0;
  EXPECT_FALSE(BasicRecordIndex(Folder() + L"/missing").Find(k1200, &position)) << "empty table";

  // The values 1 and 2 occur in no entry, so the comparison after the two refused calls proves
  // that GetAt left the output alone.
  BasicRecordEntry entry{1, 2};
  EXPECT_FALSE(index.GetAt(-1, &entry)) << "a negative position is a large unsigned one";
  EXPECT_FALSE(index.GetAt(3, &entry));
  EXPECT_EQ(entry, (BasicRecordEntry{1, 2}));
  ASSERT_TRUE(index.GetAt(2, &entry));
  EXPECT_EQ(entry, (BasicRecordEntry{k1200 + 3600, k1200 + 4500}));
}

}  // namespace
}  // namespace RecServerClient
