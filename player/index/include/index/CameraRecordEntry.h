// One camera of a recording folder, as the camera-list parser found it; passed by value.
#pragma once

#include <cstdint>
#include <string>

struct CameraRecordEntry {
  std::int32_t number = 0;  // from 1; 0 for none
  std::wstring name;        // from its first readable record file
  std::wstring rootFolder;  // the recording folder the list was parsed from
  std::wstring cameraFolder;  // the folder its date trees hang below, without a final "/"
  std::int32_t recordKind = 0;  // IndexRecordKind: 1 to 4
  std::int32_t folderLayout = 0;  // FolderLayout: 1 to 3

  bool operator==(const CameraRecordEntry&) const = default;
};
