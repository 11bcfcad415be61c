// The client settings file KesClient.ini: "Halden/KestraView2/KesClient.ini" under the
// application-data folder, or, when no file is there, the one in its "config" folder. Every
// getter reads its key afresh with the key's default and bounds.
#pragma once

#include "base/CConfig.h"

class CClientConfig : public CConfig {
 public:
  // Chooses the file and creates its folder; throws like CConfig::SetPath. Without an
  // application-data folder the path stays empty and every getter answers its default.
  CClientConfig();

  // "play"
  int GetMpeg4parsercount() const;
  int GetMpeg4iframeonlymaxrate() const;
  int GetFilelistgettercount() const;
  int GetFilegettercount() const;
  int GetFilegetterrestmsec() const;
  int GetSpeed20override() const;
  int GetSpeed20allview() const;
  int GetBufferSizeForEncodingToJpeg() const;  // a negative value gives 0
  // "window"
  int GetBorderWidth() const;  // outside 1..99 gives 1
  int GetEventAlertColorHighBrightR() const;
  int GetEventAlertColorHighBrightG() const;
  int GetEventAlertColorHighBrightB() const;
  int GetEventAlertColorHighDarkR() const;
  int GetEventAlertColorHighDarkG() const;
  int GetEventAlertColorHighDarkB() const;
  int GetEventAlertColorMiddleBrightR() const;
  int GetEventAlertColorMiddleBrightG() const;
  int GetEventAlertColorMiddleBrightB() const;
  int GetEventAlertColorMiddleDarkR() const;
  int GetEventAlertColorMiddleDarkG() const;
  int GetEventAlertColorMiddleDarkB() const;
  int GetEventAlertColorLowBrightR() const;
  int GetEventAlertColorLowBrightG() const;
  int GetEventAlertColorLowBrightB() const;
  int GetEventAlertColorLowDarkR() const;
  int GetEventAlertColorLowDarkG() const;
  int GetEventAlertColorLowDarkB() const;
  int GetViewMode() const;          // outside 0..2 gives 0
  bool GetInvalidLogout() const;    // true only for 1
  bool GetInvalidUserSetting() const;
  bool GetHideEnvSetting() const;
  int GetCustomizeVersion() const;  // outside 0..1 gives 0
  // "lifecheckConsole"
  int GetCanGuestRead() const;
  int GetCanUserRead() const;
  // "sync"
  int GetMainview() const;
  // "joystick"
  int GetTiltreverse() const;
  int GetPanreverse() const;
  int GetZoomreverse() const;
};
