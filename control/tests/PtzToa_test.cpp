// The TOA build: the speed form of PtzPanTilt with its sectors and speed divisor, the fallback
// without a "ptz_pantilt" entry, and the lower-case protocol name of position requests.
#include "ControlTestSupport.h"
#include "control/CameraControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace fakecamera;
using namespace controltest;
using KestraLib::ParameterMap;

// Checks the commands another controller build sends for combined pan and tilt moves. This helper
// starts a fresh camera and controller for one call and returns the query that was sent, so no
// state passes between rows. The tables built on it cover direction names, speeds and the speed
// divisor; the sector function is tested directly, and the last test covers separate pan and tilt
// entries and a position request.
std::string PanTiltSent(const ParameterMap& extra, int pan, int tilt) {
  CFakeCamera camera({Send(kOk), Close()});
  ParameterMap parameters = {{L"object", L"/o"}, {L"ptz_pantilt", L"cmd=[cmd]&dir=[dir]&speed=[speed]&s2=[speed]"}};
  // insert keeps entries that already exist, so the extra parameters can add keys but not replace
  // the two above.
  parameters.insert(extra.begin(), extra.end());
  CCameraControl controller;
  controller.Initialize(parameters, Network(camera.Port()), nullptr);
  controller.PtzPanTilt(pan, tilt);
  const std::vector<std::string> log = camera.Requests();
  // Returned as text so that the caller's comparison fails and shows the number of requests.
  if (log.size() != 1) return "requests: " + std::to_string(log.size());
  const std::string line = log[0].substr(0, log[0].find("\r\n"));
  // Cuts off "GET " (4 characters) and " HTTP/1.1" (9), then rebuilds the whole request from the
  // target, which checks the headers too.
  EXPECT_EQ(log[0], Get(line.substr(4, line.size() - 4 - 9)));
  return line.substr(std::string("GET /o?").size(), line.size() - std::string("GET /o?").size() - 9);
}

TEST(PtzToa, PanTiltSpeedForm) {
  // 10,-4 is about 21.8 degrees below the axis, inside the 22.5 of the plain sector, so only pan
  // is commanded. Small moves such as 3,2 become a stop, which drops the "&speed=[speed]" part and
  // leaves the second placeholder as it is.
  const struct {
    int pan, tilt;
    const char* sent;
  } cases[] = {
      {50, 0, "cmd=cpan&dir=right&speed=10&s2=10"},
      {0, -30, "cmd=ctilt&dir=down&speed=4&s2=4"},
      {-20, 20, "cmd=cpantilt&dir=leftup&speed=4&s2=4"},
      {100, 100, "cmd=cpantilt&dir=rightup&speed=24&s2=24"},
      {10, -4, "cmd=cpan&dir=right&speed=2&s2=2"},
      {-50, -1, "cmd=cpan&dir=left&speed=10&s2=10"},
      {-30, -30, "cmd=cpantilt&dir=leftdown&speed=7&s2=7"},
      {30, -30, "cmd=cpantilt&dir=rightdown&speed=7&s2=7"},
      {0, 60, "cmd=ctilt&dir=up&speed=8&s2=8"},
      {0, 7, "cmd=cstop&dir=manual&s2=[speed]"},
      {3, 2, "cmd=cstop&dir=manual&s2=[speed]"},
      {0, 0, "cmd=cstop&dir=manual&s2=[speed]"},
  };
  for (const auto& row : cases) EXPECT_EQ(PanTiltSent({}, row.pan, row.tilt), row.sent) << row.pan << "," << row.tilt;
}

TEST(PtzToa, SpeedAdjustment) {
  EXPECT_EQ(PanTiltSent({{L"speedadjustment", L"0"}}, 50, 0), "cmd=cstop&dir=manual&s2=[speed]");
  EXPECT_EQ(PanTiltSent({{L"speedadjustment", L""}}, 50, 0), "cmd=cstop&dir=manual&s2=[speed]");
  EXPECT_EQ(PanTiltSent({{L"speedadjustment", L"-1"}}, 50, 0), "cmd=cstop&dir=manual&s2=[speed]");
  // The leading number is used and the rest ignored: 50 / 3 is cut to 16. Without the entry 50
  // gives 10, as a divisor of 5 does, while 0 and -1 turn the move into a stop.
  EXPECT_EQ(PanTiltSent({{L"speedadjustment", L"3x"}}, 50, 0), "cmd=cpan&dir=right&speed=16&s2=16");
  EXPECT_EQ(PanTiltSent({{L"speedadjustment", L" +2"}}, 50, 0), "cmd=cpan&dir=right&speed=25&s2=25");
}

TEST(PtzToa, Sectors) {
  const struct {
    double angle;
    int sector;
  } cases[] = {{-180, 1}, {-157.5, 1}, {-157.4, 2}, {-112.5, 2}, {-67.5, 3}, {-22.5, 4}, {0, 5},
               {22.5, 5},  {22.6, 6},   {67.5, 6},    {112.5, 7},  {157.5, 8}, {157.6, 1}, {180, 1}};
  for (const auto& row : cases) EXPECT_EQ(GetDirectionSector(row.angle), row.sector) << row.angle;
}

TEST(PtzToa, FallbackAndPositionRequest) {
  CFakeCamera camera({{"/getpos", {Send(std::string(kOk) + "1,2,3"), Close()}}}, {Send(kOk), Close()});
  CCameraControl controller;
  controller.Initialize({{L"object", L"/o"},
                         {L"ptz_pan_right", L"pr=[pan]"},
                         {L"ptz_tilt_up", L"tu=[tilt]"},
                         {L"pan_left", L"p={[pan]+1}"},
                         {L"position_getpos_object", L"/getpos"},
                         {L"position_regex_value", L"(.*)"},
                         {L"position_regex_format", L"$1"}},
                        Network(camera.Port()), nullptr);
  // Without "ptz_pantilt" the call is split into two commands, tilt before pan.
  controller.PtzPanTilt(10, 5);
  // "pan_left" needs the current pan, so the position is requested first; the camera reports 1 and
  // {[pan]+1} is sent as 2.
  controller.Pan(0);
  // The position request is written out because its Host line comes first, whereas Get puts it
  // last.
  const std::vector<std::string> expected = {
      Get("/o?tu=5"), Get("/o?pr=10"),
      "GET /getpos http/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\n"
      "Accept: */*\r\nAuthorization: Basic " + std::string(kCredentials) + "\r\n\r\n",
      Get("/o?p=2")};
  EXPECT_EQ(camera.Requests(), expected);
}

}  // namespace
