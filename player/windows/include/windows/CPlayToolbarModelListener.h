// The player's model of one monitor's tool bar, handed to its tool-bar items: the monitor's
// camera name and number and the play clock's time. Made for each camera selection and never
// changed; the items keep a plain pointer to it.
#pragma once

#include "ToolbarAbi/ToolbarItemModel.h"

#include <string>

class CPlayTime;

class CPlayToolbarModelListener final : public IToolbarModelListenerEx {
 public:
  CPlayToolbarModelListener(CPlayTime* clock, const std::wstring& cameraName, int cameraNumber);

  int Reserved1() override { return 0; }
  int Reserved2() override { return 0; }
  int Reserved3() override { return 0; }
  int Reserved4() override { return 0; }
  const char16_t* GetCameraName() override { return m_cameraName.c_str(); }
  int GetCameraNumber() override { return m_cameraNumber; }
  timeval32* GetCurrentTime(timeval32* out) override;
  ToolbarCameraInfo* GetCameraInfo(ToolbarCameraInfo* record) override;
  ToolbarCameraInfo* GetCameraInfoEx(ToolbarCameraInfo* record) override { return record; }

 private:
  CPlayTime* m_clock;  // not owned
  std::u16string m_cameraName;
  int m_cameraNumber;
};
