// The per-user environment file in "Halden/KestraView2/config" under the application-data
// folder, named "<a>_<b>.ini" after SetUserFileName(a, b). Getters and setters never throw: a
// failure reads as the key's default and a failed write is dropped.
#pragma once

#include <string>
#include <string_view>

#include "base/CConfig.h"

class CKvvEnvironmentConfig : public CConfig {
 public:
  // Throws std::runtime_error while no user file name is set, when the name holds a path
  // separator, or when there is no application-data folder; otherwise like CConfig::SetPath.
  CKvvEnvironmentConfig();

  // Sets the process-wide user file name "<first>_<second>.ini".
  static void SetUserFileName(std::wstring_view first, std::wstring_view second);
  // The name set, empty while none is.
  static std::wstring GetUserFileName();

  int GetCameraToolbar() const;          // "cameratoolbar", default 1
  void SetCameraToolbar(int value);
  int GetMenuBarNormalScreen() const;    // "menubarnormalscrren", default 1
  void SetMenuBarNormalScreen(int value);
  int GetMenuBarFullScreen() const;      // "menubarfullscrren", default 1
  void SetMenuBarFullScreen(int value);
  int GetCameraImageFit() const;         // "cameraimagefit", default 1
  void SetCameraImageFit(int value);
  int GetCameraImageHalftone() const;    // "cameraimagehalftone", default 0
  void SetCameraImageHalftone(int value);
  int GetRecPlayAutoSpeed() const;       // "recplayautospeed", default 0
  void SetRecPlayAutoSpeed(int value);
  int GetHomeViewIndex() const;          // "homeviewindex", default 0
  void SetHomeViewIndex(int value);
  int GetRecPlayAutoPlay() const;        // "recplayautoplay", default 1
  void SetRecPlayAutoPlay(int value);
  int GetMultiMonitorMap() const;        // "multimonitormap", default 1
  void SetMultiMonitorMap(int value);
  int GetEventSoundSetFile() const;      // "eventsoundsetfile", default 0
  void SetEventSoundSetFile(int value);

  // Text keys, default empty.
  void GetEventSoundFilePath(std::wstring& out) const;  // "eventsoundfilepath"
  void SetEventSoundFilePath(std::wstring_view value);
  void GetSnapshotSavePath(std::wstring& out) const;    // "snapshotsavepath"
  void SetSnapshotSavePath(std::wstring_view value);
  void GetSnapMovieSavePath(std::wstring& out) const;   // "snapmoviesavepath"
  void SetSnapMovieSavePath(std::wstring_view value);
  void GetRecordingDataSavePath(std::wstring& out) const;  // "recordingdatasavepath"
  void SetRecordingDataSavePath(std::wstring_view value);
  // "toolbarinfo": the camera tool bar's items as "%d=%d" pairs separated by ",".
  void GetToolbarInfo(std::wstring& out) const;
  void SetToolbarInfo(std::wstring_view value);

 private:
  int GetInt(const wchar_t* key, int defaultValue) const;
  void SetInt(const wchar_t* key, int value);
  void GetText(const wchar_t* key, std::wstring& out) const;
  void SetText(const wchar_t* key, std::wstring_view value);
};
