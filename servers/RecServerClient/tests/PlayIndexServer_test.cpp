// The RecServerClient server through COM: registration, and the three play-index classes on
// recording folders, with the VT_DATE and text outputs checked against Python's reading of the
// same times in the same zone (tests/play_index_reference.py).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "IndexFileWriter.h"
#include "RecServerClient/RecServerClientInterfaces.h"
#include "TestFolder.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "testzone/ScopedZone.h"

namespace {

namespace fs = std::filesystem;
using indexfixture::Bytes;
using platform::CBstr;
using platform::CComPtr;

// The built server library. The fixture registers a copy of it, while the registration test works
// on this path itself.
const fs::path kModule = fs::path(KESTRA_OUT_DIR) / "KestraLib/RecServerClient.so";

// Runs the registration tool through the shell and gives its exit code, or -1 when it did not end
// by a normal exit. The arguments go into the command as they are, so callers put their own quotes
// around a path and may add an option such as -u before it. The tool's output is discarded, which
// leaves the exit code as the one sign of failure.
int RunRegsvr(const std::string& arguments) {
  const std::string command = std::string("'") + KESTRA_REGSVR + "' " + arguments + " >/dev/null 2>&1";
  // std::system gives a wait status, not an exit code: an exit with 1 arrives as 256 on Linux and
  // must be unpacked before it is compared.
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One answer line of the Python reference per request, in the zone now set.
std::vector<std::string> Reference(const std::vector<std::string>& requests) {
  std::string command = std::string("'") + KESTRA_PYTHON3 + "' '" + KESTRA_SOURCE_DIR +
                        "/servers/RecServerClient/tests/play_index_reference.py'";
  // The quotes keep a request with a space in it, such as local:2009-01-01 12:15:00, together as
  // one argument. A request must not contain a single quote itself.
  for (const std::string& r : requests) command += " '" + r + "'";
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return lines;
  char buffer[256];
  // One call reads at most 255 characters, so an answer has to be shorter than that, newline
  // included, or it would be split over several entries.
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::string line(buffer);
    // The newline has to go because the trigger test compares these lines with the server's text
    // character by character.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  // pclose waits for the script and returns its wait status; 0 means that it ran to its end and
  // reported no error.
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(lines.size(), requests.size());
  // After a wrong number of answers the test goes on, and this keeps an index per request valid. A
  // missing answer is then an empty string, on which std::stod throws, so it cannot pass as a
  // date.
  lines.resize(requests.size());
  return lines;
}

// Turns a 64-bit time into the automation date of the same instant in local time. The result
// depends on the zone set at the moment of the call, and every call starts a Python process.
DATE DateOf(std::int64_t time) { return std::stod(Reference({"date:" + std::to_string(time)})[0]); }

// The 64-bit time and the automation date of a local time text "YYYY-MM-DD hh:mm:ss".
struct LocalTime {
  // Counted in seconds, so tests add 900 for a quarter of an hour.
  std::int64_t time;
  // Counted in days, with the time of day as the fraction: noon ends in .5.
  DATE date;
};
// Asks the reference for both forms at once. The answer is the time, a space and the date, and it
// is split at the first space.
LocalTime Local(const std::string& text) {
  const std::string line = Reference({"local:" + text})[0];
  const std::size_t space = line.find(' ');
  return {std::stoll(line.substr(0, space)), std::stod(line.substr(space + 1))};
}

VARIANT DateVariant(DATE date) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DATE;
  v.date = date;
  return v;
}

// A VARIANT that a method must not write: VT_ERROR with a marker value.
VARIANT Untouched() {
  // VT_ERROR differs from VT_DATE and VT_I4, the types the tests expect as output, and it owns no
  // memory, so the marker can be overwritten or dropped without a VariantClear.
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ERROR;
  v.scode = 0x1234;
  return v;
}
// Both the type and the value are compared, so a method that changed just one of them is noticed
// too.
bool IsUntouched(const VARIANT& v) { return v.vt == VT_ERROR && v.scode == 0x1234; }

// A macro, so that a failure is reported at the line of the test that uses it. The loop makes the
// two checks one statement. Dates are compared within a few units of the last place, because the
// server and Python may round the fraction of a day differently. The variant argument is evaluated
// twice and should have no side effects.
#define EXPECT_DATE(variant, expected)         \
  do {                                         \
    EXPECT_EQ((variant).vt, VT_DATE);          \
    EXPECT_DOUBLE_EQ((variant).date, expected); \
  } while (0)

// For a parameterised test this name includes the parameter, as in
// BasicIndexOfTwoQuarterHours/Asia_Tokyo, so runs in the two zones get different folder names. The
// slash is why the fixture passes it through Sanitised.
std::string TestName() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

// Makes a text usable as a folder name and as a googletest parameter name, which may hold just
// letters, digits and underscores: Asia/Tokyo becomes Asia_Tokyo.
std::string Sanitised(std::string text) {
  for (char& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  // std::isalnum is undefined for negative values, which a plain char can have, hence the cast.
  return text;
}

// Each test registers a copy of the server of its own, in a core-library folder of its own, in
// its own class registry: the module computes the trigger events' base instant once, in the
// zone of its first use.
class PlayIndex : public testing::TestWithParam<const char*> {
 protected:
  // The zone is set first, before the test creates any server object, since the server's base
  // instant is fixed by the zone of its first use.
  PlayIndex()
      : m_zone(GetParam()),
        m_home("play-" + Sanitised(TestName())),
        m_recording(m_home.path() / "recording") {}

  // Prepares the folders, copies the module and registers the copy. The copy must exist before the
  // tool is given its path, and a failed registration ends the test here, before its body runs.
  void SetUp() override {
    fs::create_directories(m_home / "KestraLib");
    fs::create_directories(m_recording);
    fs::copy_file(kModule, m_home / "KestraLib/RecServerClient.so");
    // This has to come before RunRegsvr: the tool is a child process and inherits the variable, so
    // that it writes the same registry file from which this process later creates its objects.
    setenv("KESTRA_COM_REGISTRY", (m_home / "classes.ini").c_str(), 1);
    ASSERT_EQ(RunRegsvr("'" + (m_home / "KestraLib/RecServerClient.so").string() + "'"), 0);
  }

  // Creates an object of the class and asks it for the interface I. The check is EXPECT and not
  // ASSERT because a fatal googletest check cannot be used in a function that returns a value.
  template <class I>
  CComPtr<I> Create(const CLSID& clsid) {
    CComPtr<I> object;
    EXPECT_EQ(platform::CreateInstance(clsid, object), S_OK);
    return object;
  }

  // Creates empty files in the recording folder. Their content does not matter to these tests,
  // since the record times are read from the names.
  void Files(std::initializer_list<const char*> names) {
    for (const char* name : names) KestraTest::CTestFolder::Write(m_recording / name, std::string());
  }
  void Write(const char* name, const Bytes& bytes) { KestraTest::CTestFolder::Write(m_recording / name, bytes); }
  bool Exists(const char* name) const { return fs::exists(m_recording / name); }
  CBstr Folder() const { return CBstr(platform::Utf8ToWide(m_recording.string())); }
  // Gives the path of an existing regular file, for calls that need a folder. The file lies in the
  // recording folder, but its name has no record shape and adds nothing to the counts there.
  CBstr NotAFolder() {
    Files({"plain.dat"});
    return CBstr(platform::Utf8ToWide((m_recording / "plain.dat").string()));
  }
  std::wstring PathOf(const char* name) const {
    return platform::Utf8ToWide((m_recording / name).string());
  }

  // The order of these members matters: m_recording is built from m_home and must come after it,
  // and the zone, being first, is set before the others exist and restored after they are gone.
  testzone::CScopedZone m_zone;
  KestraTest::CTestFolder m_home;
  fs::path m_recording;
};

// Tokyo has no summer time and is nine hours ahead of UTC; Berlin is one hour ahead in winter and
// two in summer. A fixed offset or a forgotten summer time thus fails in at least one of the runs.
INSTANTIATE_TEST_SUITE_P(Zones, PlayIndex, testing::Values("Asia/Tokyo", "Europe/Berlin"),
                         [](const auto& info) { return Sanitised(info.param); });

// --- Registration ----------------------------------------------------------------------

TEST(PlayIndexRegistration, RegisteredTreeServesTheThreeClassesUntilUnregistered) {
  KestraTest::CTestFolder home("play-registration");
  // The registry file lies in a new folder and does not exist yet, so the creations below must
  // fail with an unregistered class.
  setenv("KESTRA_COM_REGISTRY", (home / "classes.ini").c_str(), 1);
  const CLSID classes[] = {CLSID_KestraViewPlayBasic, CLSID_KestraViewPlayEvent,
                           CLSID_KestraViewPlayTriggerEvent};
  const IID interfaces[] = {IID_IKestraViewPlayBasic, IID_IKestraViewPlayEvent,
                            IID_IKestraViewPlayTriggerEvent};
  CComPtr<IUnknown> object;
  for (const CLSID& clsid : classes)
    EXPECT_EQ(platform::CreateInstance(clsid, object), REGDB_E_CLASSNOTREG);

  // The argument is the output folder, not the module as in the fixture. The InprocServer32 check
  // below shows which file the tool has to find in that tree.
  ASSERT_EQ(RunRegsvr(std::string("'") + KESTRA_OUT_DIR + "'"), 0);  // as tools/regsvr does
  for (int i = 0; i < 3; ++i) {
    CComPtr<IUnknown> created;
    ASSERT_EQ(CoCreateInstance(classes[i], nullptr, CLSCTX_ALL, interfaces[i], created.ReceiveVoid()), S_OK);
    CComPtr<IDispatch> dispatch;
    EXPECT_EQ(created.QueryInterface(dispatch), S_OK) << "dual interfaces";
    // Starts as a non-null marker, so that the null check after the refused call proves that the
    // output was cleared. It is not a real pointer and must not be used as one.
    void* aggregated = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(classes[i], created, CLSCTX_ALL, IID_IUnknown, &aggregated),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(aggregated, nullptr);
  }

  const fs::path registry = platform::ComClassRegistryPath();
  const struct {
    CLSID clsid;
    const wchar_t* name;
  } entries[] = {{CLSID_KestraViewPlayBasic, L"KestraViewPlayBasic"},
                 {CLSID_KestraViewPlayEvent, L"KestraViewPlayEvent"},
                 {CLSID_KestraViewPlayTriggerEvent, L"KestraViewPlayTriggerEvent"}};
  // Reads the registry file itself, in which each class has a section named by its GUID. The
  // ProgID is the version-independent one with .1 added.
  for (const auto& e : entries) {
    const std::wstring section = platform::FormatGuid(e.clsid);
    const std::wstring name = e.name;
    EXPECT_EQ(platform::ReadProfileValue(registry, section, L"ProgID"), L"RecServerClient." + name + L".1");
    EXPECT_EQ(platform::ReadProfileValue(registry, section, L"VersionIndependentProgID"),
              L"RecServerClient." + name);
    EXPECT_EQ(platform::ReadProfileValue(registry, section, L"Description"), name + L" Class");
    EXPECT_EQ(platform::ReadProfileValue(registry, section, L"ThreadingModel"), L"Apartment");
    EXPECT_EQ(platform::ReadProfileValue(registry, section, L"InprocServer32"),
              platform::Utf8ToWide(fs::canonical(kModule).string()));
  }

  // Unregisters by the module's path, although the registration went by folder; both must lead to
  // the same entries.
  ASSERT_EQ(RunRegsvr("-u '" + kModule.string() + "'"), 0);
  for (const auto& e : entries) {
    EXPECT_EQ(platform::CreateInstance(e.clsid, object), REGDB_E_CLASSNOTREG);
    const std::wstring section = platform::FormatGuid(e.clsid);
    // A creation fails as soon as the server path is gone, so the keys are looked up one by one to
    // show that the other four were removed as well.
    for (const wchar_t* key : {L"InprocServer32", L"ProgID", L"VersionIndependentProgID",
                               L"Description", L"ThreadingModel"})
      EXPECT_FALSE(platform::ReadProfileValue(registry, section, key)) << key;
  }
}

// --- KestraViewPlayBasic -----------------------------------------------------------------

TEST_P(PlayIndex, BasicIndexOfTwoQuarterHours) {
  // The first record ends in the second in which the next one starts. A span includes its start
  // but not its end, so 12:15:00 belongs to index 1 and 12:14:59 to index 0.
  Files({"20090101120000_20090101121500.dat", "20090101121500_20090101123000.dat"});
  auto basic = Create<IKestraViewPlayBasic>(CLSID_KestraViewPlayBasic);
  LONG result = 0;
  ASSERT_EQ(basic->GetFileCount(Folder(), &result), S_OK);
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(Exists("basicIndex.dat")) << "written on the first call that looks";

  const struct {
    const char* time;
    LONG index;
  } searches[] = {{"2009-01-01 12:15:00", 1}, {"2009-01-01 12:14:59", 0},
                  {"2009-01-01 12:00:00", 0}, {"2009-01-01 12:29:59", 1}};
  for (const auto& s : searches) {
    // The marker shows whether the call wrote a result; otherwise the answer of the search before
    // could pass for this one.
    result = 77;
    ASSERT_EQ(basic->GetIndex(Folder(), DateVariant(Local(s.time).date), &result), S_OK);
    EXPECT_EQ(result, s.index) << s.time;
  }
  EXPECT_TRUE(Exists("basicIndex.dat"));
  // The first miss, 12:30:00, is the end of the last record and finds an index file on disk. The
  // second starts without one, because the first deleted it. Both must end with no file.
  for (const char* miss : {"2009-01-01 12:30:00", "2009-01-01 11:59:59"}) {
    ASSERT_EQ(basic->GetIndex(Folder(), DateVariant(Local(miss).date), &result), S_OK);
    EXPECT_EQ(result, -1) << miss;
    EXPECT_FALSE(Exists("basicIndex.dat")) << "a miss deletes the index file, also the fresh one";
  }

  CBstr path;
  VARIANT start = Untouched(), end = Untouched();
  // Positions count from 0, so 1 is the second record. The misses above left no index file behind
  // for this call to start from.
  ASSERT_EQ(basic->GetFileInfo(Folder(), 1, path.Receive(), &start, &end, &result), S_OK);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(path.ToWide(), PathOf("20090101121500_20090101123000.dat"));
  EXPECT_DATE(start, Local("2009-01-01 12:15:00").date);
  EXPECT_DATE(end, Local("2009-01-01 12:30:00").date);
}

TEST_P(PlayIndex, BasicTimesComeFromTheIndexFileInLocalTime) {
  const std::int64_t summer = 1246449600;  // 2009-07-01 12:00:00 UTC
  // The folder holds no record files, so the times and the name checked below can come from
  // nowhere but this index entry.
  Write("basicIndex.dat", indexfixture::BasicIndexFile({{summer, summer + 3600}}));
  auto basic = Create<IKestraViewPlayBasic>(CLSID_KestraViewPlayBasic);
  CBstr path;
  VARIANT start = Untouched(), end = Untouched();
  LONG result = 7;
  ASSERT_EQ(basic->GetFileInfo(Folder(), 0, path.Receive(), &start, &end, &result), S_OK);
  ASSERT_EQ(result, 0);
  EXPECT_DATE(start, DateOf(summer));
  EXPECT_DATE(end, DateOf(summer + 3600));
  // The path is composed from the entry's times in local time, with .dat as extension, even though
  // no such file exists: 12:00 UTC is 21:00 in Tokyo and 14:00 in Berlin's summer time.
  const std::wstring name = std::string_view(GetParam()) == "Asia/Tokyo"
                                ? L"20090701210000_20090701220000.dat"
                                : L"20090701140000_20090701150000.dat";
  EXPECT_EQ(path.ToWide(), platform::Utf8ToWide(m_recording.string()) + L"/" + name);
  ASSERT_EQ(basic->GetIndex(Folder(), DateVariant(DateOf(summer + 1800)), &result), S_OK);
  EXPECT_EQ(result, 0);
}

// These calls return S_OK although they give no answer; the reason is in the result value. A
// caller that looks at the HRESULT alone would take the outputs for valid.
TEST_P(PlayIndex, BasicOutcomesWithoutAnAnswer) {
  Files({"20090101120000_20090101121500.dat"});
  auto basic = Create<IKestraViewPlayBasic>(CLSID_KestraViewPlayBasic);
  CBstr path(std::wstring_view(L"kept"));
  VARIANT start = Untouched(), end = Untouched();
  LONG result = 0;
  // With one record, 0 is the one valid position; 1 is just past the end.
  for (const LONG index : {1, -1}) {
    ASSERT_EQ(basic->GetFileInfo(Folder(), index, path.Receive(), &start, &end, &result), S_OK);
    EXPECT_EQ(result, -1) << index;
  }
  EXPECT_TRUE(IsUntouched(start));
  EXPECT_TRUE(IsUntouched(end));

  // For a path that is no folder, GetFileInfo, GetIndex and ClearCache give -2, but GetFileCount
  // gives -1.
  const CBstr file = NotAFolder();
  ASSERT_EQ(basic->GetFileInfo(file, 0, path.Receive(), &start, &end, &result), S_OK);
  EXPECT_EQ(result, -2);
  ASSERT_EQ(basic->GetFileCount(file, &result), S_OK);
  EXPECT_EQ(result, -1);
  // The date 1.0 is 31 December 1899 and alone would give -1, as shown below. The -2 here means
  // that the unusable folder decides the result.
  ASSERT_EQ(basic->GetIndex(file, DateVariant(1.0), &result), S_OK);
  EXPECT_EQ(result, -2);
  ASSERT_EQ(basic->ClearCache(file, &result), S_OK);
  EXPECT_EQ(result, -2);

  // A search time that is no date, or lies before 1900 (time 0), finds nothing.
  VARIANT text;
  text.vt = VT_BSTR;
  // The text names the very start of the record, so the miss is due to the type of the VARIANT and
  // not to the time.
  text.bstrVal = SysAllocString(u"2009/01/01 12:00:00");
  ASSERT_EQ(basic->GetIndex(Folder(), text, &result), S_OK);
  EXPECT_EQ(result, -1);
  // The caller owns the string in an input argument and frees it after the call.
  VariantClear(&text);
  ASSERT_EQ(basic->GetIndex(Folder(), DateVariant(1.0), &result), S_OK);
  EXPECT_EQ(result, -1);

  // An empty folder counts as -1, not 0, the same result as for a path that is no folder.
  KestraTest::CTestFolder empty("play-empty-" + Sanitised(GetParam()));
  const CBstr emptyFolder(platform::Utf8ToWide(empty.path().string()));
  ASSERT_EQ(basic->GetFileCount(emptyFolder, &result), S_OK);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(basic->GetFileCount(Folder(), nullptr), E_POINTER);
}

TEST_P(PlayIndex, AStaleIndexFileDoesNotHideANewRecordFile) {
  // Two records are in the folder, but the index file written below knows just the first, which
  // ends at 12:15.
  Files({"20090101120000_20090101121500.dat", "20090101121500_20090101123000.dat"});
  const LocalTime first = Local("2009-01-01 12:00:00");
  Write("basicIndex.dat", indexfixture::BasicIndexFile({{first.time, first.time + 900}}));
  auto basic = Create<IKestraViewPlayBasic>(CLSID_KestraViewPlayBasic);
  LONG result = 0;
  ASSERT_EQ(basic->GetFileCount(Folder(), &result), S_OK);
  EXPECT_EQ(result, 1) << "the index file answers while it exists";
  // 12:20 lies past the one span in the index file, so the first search misses. The answer 1 needs
  // the second record, which is found once the index has been rebuilt from the names.
  ASSERT_EQ(basic->GetIndex(Folder(), DateVariant(Local("2009-01-01 12:20:00").date), &result), S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(KestraTest::CTestFolder::Read(m_recording / "basicIndex.dat"),
            indexfixture::BasicIndexFile({{first.time, first.time + 900},
                                          {first.time + 900, first.time + 1800}}))
      << "the second attempt rebuilt and saved the index";
}

TEST_P(PlayIndex, ClearCacheDeletesOnlyAnExistingIndexFile) {
  // The first name has two times and counts for the basic class, the second has three and counts
  // for the event class. Each class skips the other's name.
  Files({"20090101120000_20090101121500.dat", "20090101120000_20090101120500_20090101120100.dat"});
  auto basic = Create<IKestraViewPlayBasic>(CLSID_KestraViewPlayBasic);
  auto events = Create<IKestraViewPlayEvent>(CLSID_KestraViewPlayEvent);
  LONG result = 7;
  // Clearing where there is no index file is a success, and the 7 set before shows that the 0 was
  // written by the call.
  ASSERT_EQ(basic->ClearCache(Folder(), &result), S_OK);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(events->ClearCache(Folder(), &result), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(Exists("basicIndex.dat")) << "nothing was created";
  EXPECT_FALSE(Exists("eventIndex.dat"));

  // The two counts are made for their side effect: they write the index files that the calls below
  // have to delete.
  ASSERT_EQ(basic->GetFileCount(Folder(), &result), S_OK);
  ASSERT_EQ(events->GetEventCount(Folder(), &result), S_OK);
  ASSERT_TRUE(Exists("basicIndex.dat"));
  ASSERT_TRUE(Exists("eventIndex.dat"));
  ASSERT_EQ(events->ClearCache(Folder(), &result), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(Exists("eventIndex.dat"));
  EXPECT_TRUE(Exists("basicIndex.dat")) << "each class clears its own file";
  ASSERT_EQ(basic->ClearCache(Folder(), &result), S_OK);
  EXPECT_FALSE(Exists("basicIndex.dat"));

  // A folder with something in it takes the place of the index file, so that even a plain remove,
  // which accepts an empty folder, has to fail.
  fs::create_directories(m_recording / "basicIndex.dat/inside");
  ASSERT_EQ(basic->ClearCache(Folder(), &result), S_OK);
  EXPECT_EQ(result, -1) << "an index that cannot be deleted";
}

// --- KestraViewPlayEvent -------------------------------------------------------------------

TEST_P(PlayIndex, EventPlayListOfOverlappingRecords) {
  // The second record overlaps the end of the first, and the third, 10:06 to 10:07, lies wholly
  // inside the second and gets no entry. That leaves two entries.
  Files({"20090101100000_20090101100500_20090101100100.dat",
         "20090101100400_20090101100800_20090101100300.dat",
         "20090101100600_20090101100700_20090101100630.dat"});
  auto events = Create<IKestraViewPlayEvent>(CLSID_KestraViewPlayEvent);
  LONG result = 0;
  ASSERT_EQ(events->GetEventCount(Folder(), &result), S_OK);
  EXPECT_EQ(result, 2);
  // The first entry starts one second after the time in its name. The second starts at 10:05:00,
  // where the first ends, instead of 10:04:00, and its event of 10:03:00, now before the start, is
  // moved to the start. The file names stay as they are on disk.
  const struct {
    const char* name;
    const char *start, *end, *event;
  } expected[] = {
      {"20090101100000_20090101100500_20090101100100.dat", "2009-01-01 10:00:01",
       "2009-01-01 10:05:00", "2009-01-01 10:01:00"},
      {"20090101100400_20090101100800_20090101100300.dat", "2009-01-01 10:05:00",
       "2009-01-01 10:08:00", "2009-01-01 10:05:00"},
  };
  for (LONG i = 0; i < 2; ++i) {
    CBstr name;
    VARIANT start = Untouched(), end = Untouched(), event = Untouched();
    ASSERT_EQ(events->GetEventInfo(Folder(), i, name.Receive(), &start, &end, &event, &result), S_OK);
    ASSERT_EQ(result, 0) << i;
    EXPECT_EQ(name.ToWide(), PathOf(expected[i].name));
    EXPECT_DATE(start, Local(expected[i].start).date);
    EXPECT_DATE(end, Local(expected[i].end).date);
    EXPECT_DATE(event, Local(expected[i].event).date);
  }
  CBstr name;
  VARIANT start = Untouched(), end = Untouched(), event = Untouched();
  for (const LONG index : {2, -1}) {
    ASSERT_EQ(events->GetEventInfo(Folder(), index, name.Receive(), &start, &end, &event, &result), S_OK);
    EXPECT_EQ(result, -1);
  }
  EXPECT_TRUE(IsUntouched(start) && IsUntouched(end) && IsUntouched(event));
}

TEST_P(PlayIndex, EventOfOneSecondAndEventOutcomes) {
  const std::int64_t t = 1246449600;  // 2009-07-01 12:00:00 UTC
  // The record lasts one second and its event lies four seconds after its end. The start stays at
  // t, without the extra second seen in the list above, and the event is reported at the start.
  Write("eventIndex.dat", indexfixture::EventIndexFile({{t, t + 1, t + 5}}));
  auto events = Create<IKestraViewPlayEvent>(CLSID_KestraViewPlayEvent);
  CBstr name;
  VARIANT start = Untouched(), end = Untouched(), event = Untouched();
  LONG result = 7;
  ASSERT_EQ(events->GetEventInfo(Folder(), 0, name.Receive(), &start, &end, &event, &result), S_OK);
  ASSERT_EQ(result, 0);
  EXPECT_DATE(start, DateOf(t));
  EXPECT_DATE(end, DateOf(t + 1));
  EXPECT_DATE(event, DateOf(t));

  KestraTest::CTestFolder empty("play-empty-" + Sanitised(GetParam()));
  const CBstr emptyFolder(platform::Utf8ToWide(empty.path().string()));
  ASSERT_EQ(events->GetEventCount(emptyFolder, &result), S_OK);
  EXPECT_EQ(result, -1);
  const CBstr file = NotAFolder();
  ASSERT_EQ(events->GetEventInfo(file, 0, name.Receive(), &start, &end, &event, &result), S_OK);
  EXPECT_EQ(result, -2);
  ASSERT_EQ(events->GetEventCount(file, &result), S_OK);
  EXPECT_EQ(result, -1);
  ASSERT_EQ(events->ClearCache(file, &result), S_OK);
  EXPECT_EQ(result, -2);
}

// --- KestraViewPlayTriggerEvent ----------------------------------------------------------

TEST_P(PlayIndex, TriggerEventsOfAFolder) {
  using indexfixture::TriggerEventFile;
  // The last two numbers of a record come back as the two VT_I4 outputs. The file order here
  // differs from the sorted order on purpose: the record at 0 has to move to the front.
  const std::vector<indexfixture::TriggerRecord> records = {
      {15724800, 0, 250, 5, 10},  // 182 days: summer time in Berlin
      {0, 0, 5, 1, 2},
      {-1, 0, 999, 3, 4},          // before 2000 (the key is unsigned: it sorts last)
  };
  // The 7 extra bytes are less than a record of 20 and must not add a fourth event.
  Write("triggerEventInfo.dat", TriggerEventFile(records, 7));  // 8 + 20 x 3 + 7 bytes
  // The requests follow the sorted order, as do the arrays pre and post below, so one index fits
  // all three.
  const auto texts = Reference({"trigger:0:5", "trigger:15724800:250", "trigger:-1:999"});
  // Checks the reference itself: time 0 is midnight of 1 January 2000 in local time, in both
  // zones.
  ASSERT_EQ(texts[0], "2000-01-01 00:00:00.005");

  auto trigger = Create<IKestraViewPlayTriggerEvent>(CLSID_KestraViewPlayTriggerEvent);
  LONG result = 0;
  ASSERT_EQ(trigger->GetEventCount(Folder(), &result), S_OK);
  ASSERT_EQ(result, 3);
  const LONG pre[] = {1, 5, 3}, post[] = {2, 10, 4};
  for (LONG i = 0; i < 3; ++i) {
    CBstr text;
    VARIANT p = Untouched(), q = Untouched();
    ASSERT_EQ(trigger->GetEventInfo(Folder(), i, text.Receive(), &p, &q, &result), S_OK);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(platform::WideToUtf8(text.ToWide()), texts[i]);
    EXPECT_EQ(p.vt, VT_I4);
    EXPECT_EQ(p.lVal, pre[i]);
    EXPECT_EQ(q.vt, VT_I4);
    EXPECT_EQ(q.lVal, post[i]);
  }
  CBstr text;
  VARIANT p = Untouched(), q = Untouched();
  // The codes are the reverse of those of the event class: here a position out of range gives -2
  // and a path that is no folder gives -1.
  for (const LONG index : {3, -1}) {
    ASSERT_EQ(trigger->GetEventInfo(Folder(), index, text.Receive(), &p, &q, &result), S_OK);
    EXPECT_EQ(result, -2) << index;
  }
  EXPECT_TRUE(text.IsNull());
  EXPECT_TRUE(IsUntouched(p) && IsUntouched(q));

  const CBstr file = NotAFolder();
  ASSERT_EQ(trigger->GetEventInfo(file, 0, text.Receive(), &p, &q, &result), S_OK);
  EXPECT_EQ(result, -1);
  ASSERT_EQ(trigger->GetEventCount(file, &result), S_OK);
  EXPECT_EQ(result, -1);
}

TEST_P(PlayIndex, TriggerEventsInFileOrderForEqualKeysAndReloadForAnotherFolder) {
  // Both records agree in their first three numbers and differ in the fourth, 9 and then 8.
  // Position 1 must hold the 8; sorting by the whole record would put it first.
  Write("triggerEventInfo.dat", indexfixture::TriggerEventFile({{60, 0, 1, 9, 0}, {60, 0, 1, 8, 0}}));
  auto trigger = Create<IKestraViewPlayTriggerEvent>(CLSID_KestraViewPlayTriggerEvent);
  LONG result = 0;
  CBstr text;
  VARIANT pre = Untouched(), post = Untouched();
  ASSERT_EQ(trigger->GetEventInfo(Folder(), 1, text.Receive(), &pre, &post, &result), S_OK);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(pre.lVal, 8) << "records whose first twelve bytes are equal keep file order";

  KestraTest::CTestFolder other("play-other-" + Sanitised(GetParam()));
  KestraTest::CTestFolder::Write(other / "triggerEventInfo.dat", indexfixture::TriggerEventFile({{0, 0, 0, 4, 0}}));
  const CBstr otherFolder(platform::Utf8ToWide(other.path().string()));
  // The same object is asked about another folder and then about the first again. The counts 1 and
  // 2 show that neither folder answers with the other's events.
  ASSERT_EQ(trigger->GetEventCount(otherFolder, &result), S_OK);
  EXPECT_EQ(result, 1);
  ASSERT_EQ(trigger->GetEventInfo(otherFolder, 0, text.Receive(), &pre, &post, &result), S_OK);
  EXPECT_EQ(pre.lVal, 4);
  ASSERT_EQ(trigger->GetEventCount(Folder(), &result), S_OK);
  EXPECT_EQ(result, 2);
}

TEST_P(PlayIndex, ShortOrMissingTriggerFilesHoldNoEvents) {
  auto trigger = Create<IKestraViewPlayTriggerEvent>(CLSID_KestraViewPlayTriggerEvent);
  LONG result = 7;
  ASSERT_EQ(trigger->GetEventCount(Folder(), &result), S_OK);
  EXPECT_EQ(result, 0) << "no file";
  const Bytes whole = indexfixture::TriggerEventFile({{0, 0, 0, 1, 1}});
  // A header of 8 bytes and one record of 20 make 28, so the longest file tried, 27 bytes, is one
  // byte short of an event. One object serves all sizes, which works because an empty result is
  // not kept and the file is read anew.
  for (std::size_t size = 0; size < 28; ++size) {
    Write("triggerEventInfo.dat", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(size)));
    ASSERT_EQ(trigger->GetEventCount(Folder(), &result), S_OK);
    EXPECT_EQ(result, 0) << size;
  }
  Write("triggerEventInfo.dat", whole);
  ASSERT_EQ(trigger->GetEventCount(Folder(), &result), S_OK);
  EXPECT_EQ(result, 1) << "an empty cache reads the file again";
}

}  // namespace
