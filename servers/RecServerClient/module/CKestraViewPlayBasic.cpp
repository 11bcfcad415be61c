/*
 * Answers COM calls about the basic record files of one folder: the file at a position, the number
 * of files, and the position that belongs to a time. Each method turns its folder argument into a
 * path, tests it with IsFolder, builds a BasicRecordIndex on it and reads the answer from that
 * table. The outcome travels in the LONG output, set to a failure value first and replaced only on
 * success. A position from GetIndex means something to GetFileInfo only while the folder's table
 * stays the same, as each call builds its own.
 */
#include "CKestraViewPlayBasic.h"

#include "PlayIndexCalls.h"
#include "RecServerClient/FileNameTime.h"
#include "RecServerClient/RecordIndex.h"
#include "platform/com/date.h"

namespace RecServerClient {

// Every method answers S_OK with its outcome; an exception leaves the outcome set so far.

HRESULT CKestraViewPlayBasic::GetFileInfo(BSTR folderFullPath, LONG index, BSTR* fullPath,
                                          VARIANT* startTime, VARIANT* endTime, LONG* result) {
  if (!fullPath || !startTime || !endTime || !result) return E_POINTER;
  *result = -1;
  try {
    const std::wstring folder = FolderOf(folderFullPath);
    if (!IsFolder(folder)) {
      *result = -2;
      return S_OK;
    }
    BasicRecordIndex records(folder);
    SaveWhenAbsent(records);
    BasicRecordEntry entry;
    // The cast makes a negative index a huge one: -1 reaches GetAt as 4294967295. No entry leaves
    // the result at -1, while -2 is kept for a path that is not a folder.
    if (!records.GetAt(static_cast<std::uint32_t>(index), &entry)) return S_OK;
    std::wstring start, end;
    VARIANT startDate, endDate;
    if (!FormatFileNameTime(entry.start, &start) || !FormatFileNameTime(entry.end, &end) ||
        !DateVariant(entry.start, &startDate) || !DateVariant(entry.end, &endDate))
      return S_OK;
    // The string is allocated after the other steps that can fail, so no early return has to free
    // it, and the outputs are written together or not at all.
    BSTR path = RecordFilePath(folderFullPath, start + L'_' + end);
    if (!path) return S_OK;
    *fullPath = path;
    *startTime = startDate;
    *endTime = endDate;
    *result = 0;
  } catch (...) {
  }
  return S_OK;
}

HRESULT CKestraViewPlayBasic::GetFileCount(BSTR folderFullPath, LONG* fileCount) {
  if (!fileCount) return E_POINTER;
  *fileCount = -1;
  try {
    const std::wstring folder = FolderOf(folderFullPath);
    if (!IsFolder(folder)) return S_OK;
    BasicRecordIndex records(folder);
    SaveWhenAbsent(records);
    // An empty table leaves -1, the same answer as for a path that is not a folder; a count of 0
    // is not reported.
    if (records.GetCount() > 0) *fileCount = static_cast<LONG>(records.GetCount());
  } catch (...) {
  }
  return S_OK;
}

// Two attempts: a time the index does not hold deletes the index file and asks again of a
// table rebuilt from the folder's names, so a stale index file cannot hide a new record file.
HRESULT CKestraViewPlayBasic::GetIndex(BSTR folderFullPath, VARIANT searchTime, LONG* index) {
  if (!index) return E_POINTER;
  *index = -1;
  try {
    const std::wstring folder = FolderOf(folderFullPath);
    if (!IsFolder(folder)) {
      *index = -2;
      return S_OK;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      BasicRecordIndex records(folder);
      SaveWhenAbsent(records);
      DATE date = 0;
      std::int64_t time = 0;
      // A searchTime that cannot be converted returns in the first pass, before the index file is
      // deleted.
      if (FAILED(platform::VariantToDate(searchTime, &date)) ||
          !platform::DateToTime64(date, &time))
        return S_OK;
      std::uint32_t position = 0;
      if (records.Find(time, &position)) {
        *index = static_cast<LONG>(position);
        return S_OK;
      }
      // Without the delete a second pass would read the same file again, so a failed delete ends
      // the search. A miss in the second pass deletes the file too, and the next call writes a new
      // one.
      if (!records.DeleteIndexFile()) return S_OK;
    }
  } catch (...) {
  }
  return S_OK;
}

HRESULT CKestraViewPlayBasic::ClearCache(BSTR folderFullPath, LONG* result) {
  return ClearIndexFile<BasicRecordIndex>(folderFullPath, result);
}

}  // namespace RecServerClient
