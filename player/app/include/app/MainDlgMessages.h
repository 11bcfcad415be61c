// Private messages between the menu band and the main dialog, and the hit-test codes of the
// dialog's borders.
#pragma once

#include "platform/ui/PostedMessages.h"

namespace app {

using platform::ui::WM_APP;

inline constexpr unsigned WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr unsigned WM_CLOSE = 0x0010;

inline constexpr unsigned kMsgToggleMaximise = WM_APP + 3;  // posted by the band
inline constexpr unsigned kMsgMinimise = WM_APP + 5;        // posted by the band
inline constexpr unsigned kMsgCanDrag = WM_APP + 6;         // sent; wParam points to an int

inline constexpr int IDOK = 1;

// Command ids of the band's buttons.
inline constexpr int kCmdMaximise = 1024;
inline constexpr int kCmdMinimise = 1025;
inline constexpr int kCmdRestore = 1026;
inline constexpr int kCmdClose = 1027;

enum HitTest {
  HTCLIENT = 1,
  HTCAPTION = 2,
  HTLEFT = 10,
  HTRIGHT = 11,
  HTTOP = 12,
  HTTOPLEFT = 13,
  HTTOPRIGHT = 14,
  HTBOTTOM = 15,
  HTBOTTOMLEFT = 16,
  HTBOTTOMRIGHT = 17,
};

}  // namespace app
