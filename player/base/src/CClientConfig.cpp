/*
 * The constructor settles on one settings path, and each getter is then a ReadInt on it with its
 * section, key and default fixed here. Two macros generate the plain getters, one handing the
 * number on as read and one comparing it with 1. The four getters that correct the value are
 * written out at the end. The choice between the two file locations is made once per object, so a
 * file that appears later in the other place is not picked up.
 */
#include "base/CClientConfig.h"

#include <filesystem>
#include <system_error>

#include "AppDataFolder.h"
#include "platform/text.h"

namespace {

constexpr const wchar_t* kPlay = L"play";
constexpr const wchar_t* kWindow = L"window";
constexpr const wchar_t* kLifecheck = L"lifecheckConsole";
constexpr const wchar_t* kSync = L"sync";
constexpr const wchar_t* kJoystick = L"joystick";

// Replaces rather than clamps: with bounds 1 and 99, 150 gives 1, not 99.
int OneIfOutside(int value, int low, int high) { return value < low || value > high ? 1 : value; }
int ZeroIfOutside(int value, int low, int high) { return value < low || value > high ? 0 : value; }

}  // namespace

CClientConfig::CClientConfig() {
  const std::filesystem::path folder = shell::KestraViewFolder();
  if (folder.empty()) return;
  std::filesystem::path file = folder / shell::kClientIniName;
  std::error_code ec;
  // The error_code form does not throw; a failed check counts as a missing file. The config
  // folder's path is taken without a check of its own, so it may name no file, and the getters
  // then give their defaults.
  if (!std::filesystem::exists(file, ec))
    file = folder / shell::kConfigFolderName / shell::kClientIniName;
  SetPath(platform::Utf8ToWide(file.string()).c_str());
}

// The number passes through unbounded, so a colour part of 300 or -1 reaches the caller.
#define KESTRA_CLIENT_INT(Name, section, key, def) \
  int CClientConfig::Get##Name() const { return ReadInt(section, L##key, def); }
// Values such as 2 or -1 read as false, not as true.
#define KESTRA_CLIENT_FLAG(Name, section, key, def) \
  bool CClientConfig::Get##Name() const { return ReadInt(section, L##key, def) == 1; }

// The defaults stand in for missing keys only: an empty mpeg4parsercount reads as 0, not 2.
KESTRA_CLIENT_INT(Mpeg4parsercount, kPlay, "mpeg4parsercount", 2)
KESTRA_CLIENT_INT(Mpeg4iframeonlymaxrate, kPlay, "mpeg4iframeonlymaxrate", 0)
KESTRA_CLIENT_INT(Filelistgettercount, kPlay, "filelistgettercount", 1)
KESTRA_CLIENT_INT(Filegettercount, kPlay, "filegettercount", 1)
KESTRA_CLIENT_INT(Filegetterrestmsec, kPlay, "filegetterrestmsec", 50)
KESTRA_CLIENT_INT(Speed20override, kPlay, "speed20override", 20)
KESTRA_CLIENT_INT(Speed20allview, kPlay, "speed20allview", 0)
KESTRA_CLIENT_INT(EventAlertColorHighBrightR, kWindow, "eventAlertColorHighBrightR", 255)
KESTRA_CLIENT_INT(EventAlertColorHighBrightG, kWindow, "eventAlertColorHighBrightG", 0)
KESTRA_CLIENT_INT(EventAlertColorHighBrightB, kWindow, "eventAlertColorHighBrightB", 0)
KESTRA_CLIENT_INT(EventAlertColorHighDarkR, kWindow, "eventAlertColorHighDarkR", 153)
KESTRA_CLIENT_INT(EventAlertColorHighDarkG, kWindow, "eventAlertColorHighDarkG", 0)
KESTRA_CLIENT_INT(EventAlertColorHighDarkB, kWindow, "eventAlertColorHighDarkB", 0)
KESTRA_CLIENT_INT(EventAlertColorMiddleBrightR, kWindow, "eventAlertColorMiddleBrightR", 255)
KESTRA_CLIENT_INT(EventAlertColorMiddleBrightG, kWindow, "eventAlertColorMiddleBrightG", 102)
KESTRA_CLIENT_INT(EventAlertColorMiddleBrightB, kWindow, "eventAlertColorMiddleBrightB", 0)
KESTRA_CLIENT_INT(EventAlertColorMiddleDarkR, kWindow, "eventAlertColorMiddleDarkR", 128)
KESTRA_CLIENT_INT(EventAlertColorMiddleDarkG, kWindow, "eventAlertColorMiddleDarkG", 51)
KESTRA_CLIENT_INT(EventAlertColorMiddleDarkB, kWindow, "eventAlertColorMiddleDarkB", 0)
KESTRA_CLIENT_INT(EventAlertColorLowBrightR, kWindow, "eventAlertColorLowBrightR", 131)
KESTRA_CLIENT_INT(EventAlertColorLowBrightG, kWindow, "eventAlertColorLowBrightG", 101)
KESTRA_CLIENT_INT(EventAlertColorLowBrightB, kWindow, "eventAlertColorLowBrightB", 152)
KESTRA_CLIENT_INT(EventAlertColorLowDarkR, kWindow, "eventAlertColorLowDarkR", 131)
KESTRA_CLIENT_INT(EventAlertColorLowDarkG, kWindow, "eventAlertColorLowDarkG", 101)
KESTRA_CLIENT_INT(EventAlertColorLowDarkB, kWindow, "eventAlertColorLowDarkB", 152)
KESTRA_CLIENT_FLAG(InvalidLogout, kWindow, "invalidLogout", 0)
KESTRA_CLIENT_FLAG(InvalidUserSetting, kWindow, "invalidUserSetting", 0)
KESTRA_CLIENT_FLAG(HideEnvSetting, kWindow, "hideEnvSetting", 0)
KESTRA_CLIENT_INT(CanGuestRead, kLifecheck, "canGuestRead", 0)
KESTRA_CLIENT_INT(CanUserRead, kLifecheck, "canUserRead", 0)
KESTRA_CLIENT_INT(Mainview, kSync, "mainview", 0)
KESTRA_CLIENT_INT(Tiltreverse, kJoystick, "tiltreverse", 0)
KESTRA_CLIENT_INT(Panreverse, kJoystick, "panreverse", 0)
KESTRA_CLIENT_INT(Zoomreverse, kJoystick, "zoomreverse", 0)

#undef KESTRA_CLIENT_INT
#undef KESTRA_CLIENT_FLAG

int CClientConfig::GetBufferSizeForEncodingToJpeg() const {
  // The default is 2 * 1024 * 1024; there is no upper bound.
  const int value = ReadInt(kPlay, L"bufferSizeForEncodingToJpeg", 2097152);
  return value < 0 ? 0 : value;
}

// An empty key reads as 0, below the range, and so also ends as 1.
int CClientConfig::GetBorderWidth() const {
  return OneIfOutside(ReadInt(kWindow, L"borderWidth", 1), 1, 99);
}

int CClientConfig::GetViewMode() const { return ZeroIfOutside(ReadInt(kWindow, L"viewMode", 0), 0, 2); }

// Both bounds are inclusive: 0 and 1 pass, 2 gives 0.
int CClientConfig::GetCustomizeVersion() const {
  return ZeroIfOutside(ReadInt(kWindow, L"customizeVersion", 0), 0, 1);
}
