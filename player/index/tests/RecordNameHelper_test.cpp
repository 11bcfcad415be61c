// Names and stamps of record files, the path splitter, and the layout, camera-folder and
// trigger-event rules of a record file's path.
#include "index/CRecordNameHelper.h"

#include <gtest/gtest.h>

#include "index/IndexKinds.h"
#include "index/RecordFolderRules.h"
#include "platform/text.h"

namespace {

std::string Narrow(const std::wstring& text) { return platform::WideToUtf8(text); }

TEST(RecordNameHelper, StampChecks) {
  const struct {
    const wchar_t* text;
    bool valid;
  } cases[] = {
      {L"19800101000000", true},  {L"19791231235959", false},  // the first year after 1979 only
      {L"20090231120000", true},                                // 31 February: no calendar test
      {L"20090031120000", false}, {L"20091331120000", false},   // months 00 and 13
      {L"20091000120000", false}, {L"20091032120000", false},   // days 00 and 32
      {L"20091023240000", false}, {L"20091023236000", false}, {L"20091023235960", false},
      {L"20091023235959", true},  {L"abcd1023120000", false},   // letters read as year 0
      {L"2009102312000", false},  {L"200910231200000", false},  // 13 and 15 characters
      {L"2009-1-2312000", false}, {L"", false},
      {L"2009 1 1000000", true},  // fields read like wcstol: a blank before the digits
  };
  const CRecordNameHelper names;
  for (const auto& c : cases) EXPECT_EQ(names.IsDateTimeText(c.text), c.valid) << Narrow(c.text);
}

TEST(RecordNameHelper, RecordFileNames) {
  const struct {
    const wchar_t* name;
    bool valid;
  } cases[] = {
      {L"20091023100000_20091023100500.dat", true},
      {L"20091023100000_20091023100500.DAT", false},   // the extension is lower case
      {L"20091023100000_20091023100500.dat.", false},
      {L"20091023100000_20091023100500x.dat", false},  // 34 characters
      {L"20091023100000-20091023100500.dat", true},    // the separator is not examined
      {L"20091023100000_20091023100500_20091023100230.dat", true},
      {L"20091023100000_20091023100500_notastampatall.dat", true},  // nor is the third stamp
      {L"20091023100000_20091023250500.dat", false},   // end hour 25
      {L"19791023100000_20091023100500.dat", false},
      {L"triggerEventInfo.dat", false},
  };
  const CRecordNameHelper names;
  for (const auto& c : cases) EXPECT_EQ(names.IsRecordFileName(c.name), c.valid) << Narrow(c.name);
}

TEST(RecordNameHelper, SplitLastNameWalksUpToTheRoot) {
  const struct {
    const wchar_t* path;
    const wchar_t* name;
    const wchar_t* rest;
  } cases[] = {
      {L"/share/rec/cam/20091023", L"20091023", L"/share/rec/cam"},
      {L"/share/rec/cam/", L"", L"/share/rec/cam"},  // a final "/" goes, with an empty name
      {L"/rec", L"rec", L"/"},
      {L"/", L"", L"/"},
      {L"", L"", L""},
      {L"//rec", L"rec", L"/"},  // the root always stays
  };
  const CRecordNameHelper names;
  for (const auto& c : cases) {
    std::wstring path = c.path;
    EXPECT_EQ(names.SplitLastName(path), c.name) << Narrow(c.path);
    EXPECT_EQ(path, c.rest) << Narrow(c.path);
  }
  std::wstring path = L"/a/b/c";
  const std::wstring walked[] = {L"c", L"b", L"a", L""};
  for (const std::wstring& name : walked) EXPECT_EQ(names.SplitLastName(path), name);
  EXPECT_EQ(path, L"/");
}

TEST(RecordFolderRules, LayoutAndCameraFolderOfARecordFile) {
  const std::wstring file = L"/20091023100000_20091023100500.dat";
  const struct {
    std::wstring path;
    int layout;
    const wchar_t* camera;
  } cases[] = {
      {L"/rec/cam/20091023/1000" + file, FolderLayout::kNative, L"/rec/cam"},
      {L"/rec/cam/2009年/10月23日/1000" + file, FolderLayout::kExport, L"/rec/cam"},
      {L"/rec/cam/2009年/10月23日/10" + file, FolderLayout::kSnapshot, L"/rec/cam"},  // not 4 long
      {L"/rec/cam/2009年/10月23日/10時00分" + file, FolderLayout::kSnapshot, L"/rec/cam"},
      // A record file directly in a date folder: the date is read from the leaf's parent.
      {L"/rec/cam/20091023" + file, FolderLayout::kNone, L""},
      {L"/rec/20091022/20091023" + file, FolderLayout::kNative, L"/rec"},  // the leaf is "20091023"
      {L"/rec/cam/2009年/1月5日/1000" + file, FolderLayout::kNone, L""},  // one-digit month and day
      {L"/rec/cam/20091323/1000" + file, FolderLayout::kNone, L""},
      {L"/rec/cam/20091023/1000/20091023100000_20091023100500.DAT", FolderLayout::kNone, L""},
      {L"/20091023/1000" + file, FolderLayout::kNative, L"/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recordfolder::FolderLayoutOf(c.path), c.layout) << Narrow(c.path);
    EXPECT_EQ(recordfolder::CameraFolderOf(c.path, c.layout), c.camera) << Narrow(c.path);
  }
}

TEST(RecordFolderRules, TriggerEventFolderNamesAnywhereButAtTheFirstCharacter) {
  const struct {
    const wchar_t* path;
    bool trigger;
  } cases[] = {
      {L"/rec/TriggerEvent/Cam1/20091023/1000/x.dat", true},
      {L"/rec/トリガーイベント/Cam1/x.dat", true},
      {L"/rec/アラートイベント/Cam1/x.dat", true},
      {L"/TriggerEvent/Cam1/x.dat", false},  // at the very first character
      {L"/rec/triggerevent/Cam1/x.dat", false},
      {L"/rec/TriggerEvents/Cam1/x.dat", false},
      {L"/rec/TriggerEvent", false},
  };
  for (const auto& c : cases) EXPECT_EQ(recordfolder::IsTriggerEventPath(c.path), c.trigger) << Narrow(c.path);
}

TEST(RecordFolderRules, DatesReadFromFolderNames) {
  EXPECT_EQ(recordfolder::DateOfFolderNames(L"2009年", L"10月23日"), L"20091023");
  EXPECT_TRUE(recordfolder::IsValidDateText(L"20091023"));
  EXPECT_FALSE(recordfolder::IsValidDateText(recordfolder::DateOfFolderNames(L"2009年", L"1月5日")));
  EXPECT_FALSE(recordfolder::IsValidDateText(L"2009102"));
  EXPECT_FALSE(recordfolder::IsValidDateText(L"20091300"));
  EXPECT_EQ(recordfolder::DateOfFolderNames(L"200", L"10月23日"), L"");
}

}  // namespace
