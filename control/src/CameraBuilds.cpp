// What the three builds of the controller do differently: their exception texts and lines, and
// the TOA and Teli forms of the continuous moves and the move to the centre.
#include "ControlText.h"
#include "control/CameraControl.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using control::FormatInt;
using control::ReplaceAll;

#if KESTRA_PTZ_BUILD == 0
const CControlBuild kControlBuild{"$Rev: 3137 $", 694, 835, 899, 1395, 1400};
#elif KESTRA_PTZ_BUILD == 1
const CControlBuild kControlBuild{"$Rev: 3479 $", 696, 837, 901, 1503, 1508};
#else
const CControlBuild kControlBuild{"$Rev: 2878 $", 698, 839, 903, 1505, 1510};
#endif

#if KESTRA_PTZ_BUILD != 0
namespace {
constexpr double kPi = 3.141592653589793;
// Right is 0 degrees, up 90, down -90 and left 180. Both callers rule out a zero pan with a zero
// tilt first.
double DirectionAngle(int pan, int tilt) { return std::atan2(double(tilt), double(pan)) * 180.0 / kPi; }
}  // namespace
#endif

int GetDirectionSector(double angle) {
  // Adding 180 puts left at both ends of the scale, so sector 1 is tested on two sides. An angle
  // of 20 gives 200: past 197.5 in the first table, so sector 6, but under 202.5 in the second, so
  // sector 5.
  const double x = angle + 180;
#if KESTRA_PTZ_BUILD == 2
  // Straight directions 35 degrees wide, diagonals 55.
  static const double bounds[] = {17.5, 72.5, 107.5, 162.5, 197.5, 252.5, 287.5, 342.5};
#else
  static const double bounds[] = {22.5, 67.5, 112.5, 157.5, 202.5, 247.5, 292.5, 337.5};
#endif
  if (x <= bounds[0] || x > bounds[7]) return 1;
  for (int sector = 2; sector <= 8; ++sector)
    if (x <= bounds[sector - 1]) return sector;
  // Only an angle that is not a number fails every comparison above and ends here.
  return 1;
}

#if KESTRA_PTZ_BUILD == 1

void CCameraControl::PtzPanTilt(int pan, int tilt) {
  std::string request = BuildCommandRequest("ptz_pantilt");
  // "speedadjustment" as atoi reads it; 5 when absent. 0 or less gives the stop form.
  const int adjustment =
      HasParameter(L"speedadjustment") ? control::ReadLeadingInt(control::ToBytes(Parameter(L"speedadjustment"))) : 5;
  if (request.empty()) {
    FallBackPanTilt(pan, tilt);
    return;
  }
  // Tilt counts half in the squared sum. With an adjustment of 5, pan 30 and tilt 40 give the root
  // of 1700, cut to 41, then speed 8 in sector 6, rightup. Pan 4 alone gives 4 / 5 = 0 and takes
  // the stop form. Doubles keep the squares of large values from overflowing.
  long long speed = 0;
  if ((pan != 0 || tilt != 0) && adjustment > 0) {
    const double p = pan, t = tilt;
    const long long magnitude = static_cast<long long>(std::floor(std::sqrt(p * p + 0.5 * t * t)));
    speed = magnitude / adjustment;
  }
  if (speed > 0) {
    static const char* const words[9][2] = {{"", ""},
                                            {"cpan", "left"},
                                            {"cpantilt", "leftdown"},
                                            {"ctilt", "down"},
                                            {"cpantilt", "rightdown"},
                                            {"cpan", "right"},
                                            {"cpantilt", "rightup"},
                                            {"ctilt", "up"},
                                            {"cpantilt", "leftup"}};
    const int sector = GetDirectionSector(DirectionAngle(pan, tilt));
    request = ReplaceAll(std::move(request), "[speed]", FormatInt(speed));
    request = ReplaceAll(std::move(request), "[cmd]", words[sector][0]);
    request = ReplaceAll(std::move(request), "[dir]", words[sector][1]);
  } else {
    request = ReplaceAll(std::move(request), "[cmd]", "cstop");
    request = ReplaceAll(std::move(request), "[dir]", "manual");
    request = ReplaceAll(std::move(request), "&speed=[speed]", "");
  }
  SendCommand(request);
}

#endif

#if KESTRA_PTZ_BUILD == 2

void CCameraControl::PtzPanTilt(int pan, int tilt) {
  const std::string request = BuildCommandRequest("ptz_pantilt");
  if (request.empty()) {
    FallBackPanTilt(pan, tilt);
    return;
  }
  // At most one of m_zoomDirection and m_panTiltDirection is nonzero: each is set only while the
  // other is 0. During a zoom the plain entry goes out and the pan and tilt state stays untouched.
  if (m_zoomDirection != 0) {
    SendCommand(request);
    return;
  }
  if (pan == 0 && tilt == 0) {
    const std::string stop = BuildCommandRequest("stop");
    m_panTiltDirection = 0;
    SendCommand(stop);
    return;
  }
  static const char* const starts[9] = {"",         "left_start",    "downleft_start", "down_start", "downright_start",
                                        "right_start", "upright_start", "up_start",       "upleft_start"};
  const int sector = GetDirectionSector(DirectionAngle(pan, tilt));
  // A start goes out only on a change of sector. Pan 10 with tilt 1 and then with tilt 2 both lie
  // in sector 5, so the second call sends the plain entry.
  if (sector == m_panTiltDirection) {
    SendCommand(request);
    return;
  }
  const std::string start = BuildCommandRequest(starts[sector]);
  m_panTiltDirection = sector;
  SendCommand(start);
}

void CCameraControl::PtzZoom(int zoom) {
  std::string request = BuildCommandRequest("ptz_zoom");
  if (request.empty())
    request = BuildCommandRequest(zoom == 0 ? "ptz_zoom_stop" : zoom > 0 ? "ptz_zoom_in" : "ptz_zoom_out");
  if (request.empty()) return;
  if (m_panTiltDirection != 0) {
    SendCommand(request);
    return;
  }
  if (zoom == 0) {
    request = BuildCommandRequest("stop");
  } else if (!((m_zoomDirection > 0 && zoom > 0) || (m_zoomDirection < 0 && zoom < 0))) {
    // Only the sign of m_zoomDirection counts: 5 after 3 keeps the request built above, while -2
    // after 3 sends zoomout_start.
    request = BuildCommandRequest(zoom > 0 ? "zoomin_start" : "zoomout_start");
  }
  m_zoomDirection = zoom;
  SendCommand(request);
}

void CCameraControl::PtzMoveToCenter(int width, int height, int x, int y) {
  std::string request = BuildCommandRequest("ptz_movetocenter");
  if (request.empty()) return;
  // A point outside the picture is taken at its edge (unsigned arithmetic would wrap it).
  const std::uint32_t w = width < 0 ? 0 : static_cast<std::uint32_t>(width);
  const std::uint32_t h = height < 0 ? 0 : static_cast<std::uint32_t>(height);
  const std::uint32_t px = x < 0 ? 0 : std::min<std::uint32_t>(static_cast<std::uint32_t>(x), w);
  const std::uint32_t py = y < 0 ? 0 : std::min<std::uint32_t>(static_cast<std::uint32_t>(y), h);
  const std::uint32_t halfWidth = w / 2, halfHeight = h / 2;
  // Guards the divisions below, as a width or height under 2 has a half of 0.
  if (halfWidth == 0 || halfHeight == 0) {
    SendCommand(request);
    return;
  }
  const bool left = px < halfWidth, up = py < halfHeight;
  // The distance from the centre is scaled so that half the picture is 21 steps across and 17 up
  // or down. In 640 by 480 the point 160, 360 gives 160 * 21 / 320 = 10 left and 120 * 17 / 240 =
  // 8 down. The centre counts as right and down with 0 steps. The product can exceed 32 bits for
  // huge sizes.
  const std::uint64_t xSteps = (std::uint64_t(left ? halfWidth - px : px - halfWidth) * 21) / halfWidth;
  const std::uint64_t ySteps = (std::uint64_t(up ? halfHeight - py : py - halfHeight) * 17) / halfHeight;
  const char* direction = up ? (left ? "Dir=GoUpLeft" : "Dir=GoUpRight") : (left ? "Dir=GoDownLeft" : "Dir=GoDownRight");
  request = ReplaceAll(std::move(request), "[YStep]", up ? "UpStep=" : "DownStep=");
  request = ReplaceAll(std::move(request), "[XStep]", left ? "LeftStep=" : "RightStep=");
  request = ReplaceAll(std::move(request), "[Dir_Command]", direction);
  request = ReplaceAll(std::move(request), "[x]", FormatInt(static_cast<long long>(xSteps)));
  request = ReplaceAll(std::move(request), "[y]", FormatInt(static_cast<long long>(ySteps)));
  SendCommand(request);
}

#endif
