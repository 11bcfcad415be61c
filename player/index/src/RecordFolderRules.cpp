/*
 * Works out from the names in a path which layout a record file lies in, where its camera folder
 * is and which day its folders stand for. Names are peeled off the end with SplitLastName, which
 * returns the last name and shortens the path it is given.
 */
#include "index/RecordFolderRules.h"

#include "index/CRecordNameHelper.h"
#include "index/IndexKinds.h"

namespace recordfolder {

bool IsTriggerEventPath(const std::wstring& path) {
  for (const wchar_t* name : {L"/TriggerEvent/", L"/トリガーイベント/", L"/アラートイベント/"}) {
    // The search starts at index 1, so a path that begins with the name does not match there.
    const std::size_t at = path.find(name, 1);
    if (at != std::wstring::npos) return true;
  }
  return false;
}

std::wstring LastName(std::wstring path) { return CRecordNameHelper().SplitLastName(path); }

std::wstring Up(std::wstring path, int levels) {
  const CRecordNameHelper names;
  for (int i = 0; i < levels; ++i) names.SplitLastName(path);
  return path;
}

std::wstring DateOfFolderNames(const std::wstring& yearFolder, const std::wstring& monthDayFolder) {
  if (yearFolder.size() < 4 || monthDayFolder.size() < 5) return std::wstring();
  // 2009年 and 10月23日 give 20091023; the character at index 2 is skipped.
  return yearFolder.substr(0, 4) + monthDayFolder.substr(0, 2) + monthDayFolder.substr(3, 2);
}

bool IsValidDateText(const std::wstring& date) {
  return date.size() == 8 && CRecordNameHelper().IsDateTimeText(date + L"000000");
}

std::int32_t FolderLayoutOf(const std::wstring& filePath) {
  const CRecordNameHelper names;
  std::wstring leaf = filePath;
  if (!names.IsRecordFileName(names.SplitLastName(leaf))) return FolderLayout::kNone;
  std::wstring parent = leaf;
  const std::wstring leafName = names.SplitLastName(parent);
  std::wstring grandparent = parent;
  const std::wstring parentName = names.SplitLastName(grandparent);
  const std::wstring grandparentName = LastName(grandparent);
  // Native paths look like /Cam/20091023/1000/file, with the date in one folder.
  if (parentName.size() == 8 && names.IsDateTimeText(parentName + L"000000")) return FolderLayout::kNative;
  const bool dated = IsValidDateText(DateOfFolderNames(grandparentName, parentName));
  // Export and snapshot share the dated folders; only a leaf name of four characters, such as
  // 1000, tells them apart.
  if (dated && leafName.size() == 4) return FolderLayout::kExport;
  if (dated) return FolderLayout::kSnapshot;
  return FolderLayout::kNone;
}

std::wstring CameraFolderOf(const std::wstring& filePath, std::int32_t layout) {
  // The file's leaf folder is one level up; the camera folder two or three above that.
  if (layout == FolderLayout::kNative) return Up(filePath, 3);
  // Removes the file, leaf, month-day and year names.
  if (layout == FolderLayout::kExport || layout == FolderLayout::kSnapshot) return Up(filePath, 4);
  return std::wstring();
}

}  // namespace recordfolder
