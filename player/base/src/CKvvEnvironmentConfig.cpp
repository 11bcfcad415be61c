/*
 * Reads and writes the per-user settings in the environment section of one ini file.
 * SetUserFileName stores a process-wide name; an object built afterwards turns it into a path in
 * the config folder and keeps that path, so a later name does not move it. The macro-made getters
 * and setters pass through GetInt, SetInt, GetText and SetText, which swallow exceptions: a read
 * that throws gives the default or empty text, and a write that throws is silent. Construction, in
 * contrast, throws when no path can be formed.
 */
#include "base/CKvvEnvironmentConfig.h"

#include <mutex>
#include <stdexcept>

#include "AppDataFolder.h"
#include "platform/text.h"

namespace {

constexpr const wchar_t* kSection = L"environment";

// Built on first use, so the lock and the name can be used while static objects of other files are
// still being constructed.
std::mutex& UserFileNameLock() {
  static std::mutex lock;
  return lock;
}

std::wstring& UserFileName() {
  static std::wstring name;
  return name;
}

std::wstring CurrentUserFileName() {
  std::lock_guard<std::mutex> hold(UserFileNameLock());
  return UserFileName();
}

}  // namespace

// The parts "a" and "b" give "a_b.ini"; two empty parts still give "_.ini", which the constructor
// does not take for a missing name.
void CKvvEnvironmentConfig::SetUserFileName(std::wstring_view first, std::wstring_view second) {
  std::wstring name;
  name.append(first).append(L"_").append(second).append(L".ini");
  std::lock_guard<std::mutex> hold(UserFileNameLock());
  UserFileName() = std::move(name);
}

std::wstring CKvvEnvironmentConfig::GetUserFileName() { return CurrentUserFileName(); }

CKvvEnvironmentConfig::CKvvEnvironmentConfig() {
  const std::wstring name = CurrentUserFileName();
  if (name.empty()) throw std::runtime_error("CKvvEnvironmentConfig: no user file name is set");
  // The name is one file in the config folder; a separator would reach elsewhere.
  if (name.find(L'/') != std::wstring::npos || name.find(L'\0') != std::wstring::npos)
    throw std::runtime_error("CKvvEnvironmentConfig: the user file name holds a path separator");
  const std::filesystem::path folder = shell::KestraViewFolder();
  if (folder.empty()) throw std::runtime_error("CKvvEnvironmentConfig: no application-data folder");
  const std::wstring path =
      platform::Utf8ToWide((folder / shell::kConfigFolderName).string()) + L"/" + name;
  // SetPath creates the config folder when it is absent and throws if it cannot, so construction
  // may fail here too.
  SetPath(path.c_str());
}

int CKvvEnvironmentConfig::GetInt(const wchar_t* key, int defaultValue) const {
  try {
    return ReadInt(kSection, key, defaultValue);
  } catch (...) {
    return defaultValue;
  }
}

void CKvvEnvironmentConfig::SetInt(const wchar_t* key, int value) {
  try {
    WriteInt(kSection, key, value);
  } catch (...) {
  }
}

void CKvvEnvironmentConfig::GetText(const wchar_t* key, std::wstring& out) const {
  try {
    ReadString(kSection, key, L"", out);
  } catch (...) {
    out.clear();
  }
}

void CKvvEnvironmentConfig::SetText(const wchar_t* key, std::wstring_view value) {
  try {
    WriteString(kSection, key, value);
  } catch (...) {
  }
}

#define KESTRA_ENV_INT(Name, key, def)                                            \
  int CKvvEnvironmentConfig::Get##Name() const { return GetInt(L##key, def); } \
  void CKvvEnvironmentConfig::Set##Name(int value) { SetInt(L##key, value); }
#define KESTRA_ENV_TEXT(Name, key)                                                                 \
  void CKvvEnvironmentConfig::Get##Name(std::wstring& out) const { GetText(L##key, out); }       \
  void CKvvEnvironmentConfig::Set##Name(std::wstring_view value) { SetText(L##key, value); }

// The quoted keys are the names in the file and must keep their exact spelling, or stored values
// are no longer found and the default, the last argument, is returned.
KESTRA_ENV_INT(CameraToolbar, "cameratoolbar", 1)
KESTRA_ENV_INT(MenuBarNormalScreen, "menubarnormalscrren", 1)
KESTRA_ENV_INT(MenuBarFullScreen, "menubarfullscrren", 1)
KESTRA_ENV_INT(CameraImageFit, "cameraimagefit", 1)
KESTRA_ENV_INT(CameraImageHalftone, "cameraimagehalftone", 0)
KESTRA_ENV_INT(RecPlayAutoSpeed, "recplayautospeed", 0)
KESTRA_ENV_INT(HomeViewIndex, "homeviewindex", 0)
KESTRA_ENV_INT(RecPlayAutoPlay, "recplayautoplay", 1)
KESTRA_ENV_INT(MultiMonitorMap, "multimonitormap", 1)
KESTRA_ENV_INT(EventSoundSetFile, "eventsoundsetfile", 0)
KESTRA_ENV_TEXT(EventSoundFilePath, "eventsoundfilepath")
KESTRA_ENV_TEXT(SnapshotSavePath, "snapshotsavepath")
KESTRA_ENV_TEXT(SnapMovieSavePath, "snapmoviesavepath")
KESTRA_ENV_TEXT(RecordingDataSavePath, "recordingdatasavepath")
KESTRA_ENV_TEXT(ToolbarInfo, "toolbarinfo")

#undef KESTRA_ENV_INT
#undef KESTRA_ENV_TEXT
