// What the play-index classes' methods share: the folder argument, the index file written when
// a folder has none, and the outputs (record file paths, VT_DATE times).
#pragma once

#include "platform/com.h"

#include <cstdint>
#include <string>

namespace RecServerClient {

// The folder argument as wide text.
std::wstring FolderOf(BSTR folder);
// Whether the path names a folder.
bool IsFolder(const std::wstring& folder);

// Writes the index file of a folder that has none, so that later calls read it.
template <class Index>
void SaveWhenAbsent(const Index& index) {
  if (!index.IndexFileExists()) index.Save();
}

// ClearCache of both index classes: deletes the folder's index file (loaded or rebuilt first,
// never saved). 0 done, also when there was none; -1 when it could not be deleted; -2 when the
// path is not a folder.
template <class Index>
HRESULT ClearIndexFile(BSTR folderFullPath, LONG* result) {
  if (!result) return E_POINTER;
  *result = -1;
  try {
    const std::wstring folder = FolderOf(folderFullPath);
    if (!IsFolder(folder)) {
      *result = -2;
      return S_OK;
    }
    const Index index(folder);
    if (index.IndexFileExists() && !index.DeleteIndexFile()) return S_OK;
    *result = 0;
  } catch (...) {
  }
  return S_OK;
}

// "<folder as passed>/<name>.dat"; null when out of memory.
BSTR RecordFilePath(BSTR folder, const std::wstring& name);

// A VT_DATE VARIANT of the local time of a 64-bit time; false when it has no local time.
bool DateVariant(std::int64_t time, VARIANT* value);

}  // namespace RecServerClient
