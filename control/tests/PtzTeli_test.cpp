// The Teli build: the start/stop state machine of PtzPanTilt and PtzZoom, the step-based move
// to the centre, and the lower-case protocol name of position requests.
#include "ControlTestSupport.h"
#include "KestraLib/Exception.h"
#include "control/CameraControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace fakecamera;
using namespace controltest;
using KestraLib::ParameterMap;

// Checks how one controller build turns pan, tilt and zoom calls into start, stop and follow-up
// commands. Step lists run on a single controller, whose stored directions decide what the next
// call sends, so the order of the steps matters. The queries are read back from the requests the
// fake camera logged. Further tests cover the step counts of a move to the centre, the direction
// kept after a refused command, and the request for the current position. This model gives each
// start command its own query, so the logged text shows which entry was used.
const ParameterMap kModel = {
    {L"object", L"/o"},
    {L"ptz_pantilt", L"pt=[pan],[tilt]"},
    {L"ptz_zoom", L"z=[zoom]"},
    {L"stop", L"go=stop"},
    {L"left_start", L"go=left"},
    {L"downleft_start", L"go=downleft"},
    {L"down_start", L"go=down"},
    {L"downright_start", L"go=downright"},
    {L"right_start", L"go=right"},
    {L"upright_start", L"go=upright"},
    {L"up_start", L"go=up"},
    {L"upleft_start", L"go=upleft"},
    {L"zoomin_start", L"go=zoomin"},
    {L"zoomout_start", L"go=zoomout"},
};

// The query each request carried.
std::vector<std::string> Queries(const CFakeCamera& camera) {
  std::vector<std::string> queries;
  for (const std::string& request : camera.Requests()) {
    const std::string line = request.substr(0, request.find("\r\n"));
    const std::size_t mark = line.find('?');
    // Takes the text between the question mark and the last space: "GET /o?go=left HTTP/1.1" has
    // them at 6 and 14, so 7 characters from 7 give "go=left". A request without a query is kept
    // as its whole first line.
    queries.push_back(mark == std::string::npos ? line : line.substr(mark + 1, line.rfind(' ') - mark - 1));
  }
  return queries;
}

struct Step {
  std::function<void(CCameraControl&)> call;
  const char* sent;  // null: nothing sent
  int panTilt, zoom;  // the state after
};

// Uses one camera and one controller for the whole list, so each step starts from the state the
// step before it left.
void RunSteps(const ParameterMap& model, const std::vector<Step>& steps) {
  CFakeCamera camera({Send(kOk), Close()});
  CCameraControl controller;
  controller.Initialize(model, Network(camera.Port()), nullptr);
  std::size_t count = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i);
    steps[i].call(controller);
    const std::vector<std::string> queries = Queries(camera);
    if (steps[i].sent) {
      // The exact count also catches an additional command, such as a stop sent before a change of
      // direction.
      ASSERT_EQ(queries.size(), count + 1);
      EXPECT_EQ(queries[count], steps[i].sent);
      ++count;
    } else {
      EXPECT_EQ(queries.size(), count);
    }
    EXPECT_EQ(controller.PanTiltDirection(), steps[i].panTilt);
    EXPECT_EQ(controller.ZoomDirection(), steps[i].zoom);
  }
}

auto PanTilt(int pan, int tilt) {
  // The values are captured by copy because the lambda is called long after this function has
  // returned.
  return [=](CCameraControl& c) { c.PtzPanTilt(pan, tilt); };
}
auto Zoom(int zoom) {
  return [=](CCameraControl& c) { c.PtzZoom(zoom); };
}

TEST(PtzTeli, PanTiltStates) {
  // A new direction sends its start command, the same direction again sends "ptz_pantilt", and 0,0
  // sends stop. The states seen are 1 left, 3 down, 4 down right, 5 right, 6 up right and 8 up
  // left. The pair 10,-4, about 22 degrees off the axis, counts as diagonal, while 10,3 at about
  // 17 degrees counts as plain right.
  RunSteps(kModel, {
                       {PanTilt(10, -4), "go=downright", 4, 0},
                       {PanTilt(10, -4), "pt=[pan],[tilt]", 4, 0},
                       {PanTilt(10, 3), "go=right", 5, 0},
                       {PanTilt(5, 5), "go=upright", 6, 0},
                       {PanTilt(-5, 5), "go=upleft", 8, 0},
                       {PanTilt(0, 0), "go=stop", 0, 0},
                       {PanTilt(-5, 5), "go=upleft", 8, 0},
                       {PanTilt(-10, -1), "go=left", 1, 0},
                       {PanTilt(0, -9), "go=down", 3, 0},
                   });
}

TEST(PtzTeli, ZoomStates) {
  // The zoom state is the value passed, so -2 is stored as -2. While one kind of move runs, a call
  // for the other sends its plain "ptz_" entry and leaves both states as they were.
  RunSteps(kModel, {
                       {Zoom(1), "go=zoomin", 0, 1},
                       {Zoom(1), "z=[zoom]", 0, 1},
                       {Zoom(-1), "go=zoomout", 0, -1},
                       {Zoom(0), "go=stop", 0, 0},
                       // Zoom while a pan/tilt move runs, and the other way round.
                       {PanTilt(5, 0), "go=right", 5, 0},
                       {Zoom(1), "z=[zoom]", 5, 0},
                       {PanTilt(0, 0), "go=stop", 0, 0},
                       {Zoom(-2), "go=zoomout", 0, -2},
                       {PanTilt(5, 0), "pt=[pan],[tilt]", 0, -2},
                   });
  ParameterMap zoomOutOnly = kModel;
  zoomOutOnly.erase(L"ptz_zoom");
  // With only the zoom-out entry present, Zoom(1) sends nothing although "zoomin_start" exists:
  // the missing zoom entry ends the call before any start command.
  zoomOutOnly[L"ptz_zoom_out"] = L"out=[zoom]";
  RunSteps(zoomOutOnly, {
                            {Zoom(-1), "go=zoomout", 0, -1},
                            {Zoom(-1), "out=[zoom]", 0, -1},
                            {Zoom(1), nullptr, 0, -1},  // no "ptz_zoom_in": nothing, no change
                        });
}

TEST(PtzTeli, MoveToCenter) {
  ParameterMap model = kModel;
  model[L"ptz_movetocenter"] = L"[YStep][y]&[XStep][x]&[Dir_Command]&w=[width]";
  // In a 640 by 480 picture the centre is 320,240 and y grows downwards. The point 480,120 lies
  // halfway to the right and upper edges and gives 10 and 8 steps, while the edges themselves give
  // 21 and 17. The centre gives 0 steps with the names for down and right. A picture of width 1
  // leaves the placeholders unfilled.
  const struct {
    int width, height, x, y;
    const char* sent;
  } cases[] = {
      {640, 480, 480, 120, "UpStep=8&RightStep=10&Dir=GoUpRight&w=[width]"},
      {640, 480, 0, 480, "DownStep=17&LeftStep=21&Dir=GoDownLeft&w=[width]"},
      {640, 480, 320, 240, "DownStep=0&RightStep=0&Dir=GoDownRight&w=[width]"},
      {1, 480, 0, 0, "[YStep][y]&[XStep][x]&[Dir_Command]&w=[width]"},
      // Points off the picture are taken at its edge.
      {640, 480, -100, 120, "UpStep=8&LeftStep=21&Dir=GoUpLeft&w=[width]"},
      {640, 480, 5000, -7, "UpStep=17&RightStep=21&Dir=GoUpRight&w=[width]"},
  };
  for (const auto& row : cases) {
    CFakeCamera camera({Send(kOk), Close()});
    CCameraControl controller;
    controller.Initialize(model, Network(camera.Port()), nullptr);
    controller.PtzMoveToCenter(row.width, row.height, row.x, row.y);
    EXPECT_EQ(Queries(camera), std::vector<std::string>{row.sent}) << row.x << "," << row.y;
  }
}

// A refused start command leaves the direction set, so the same call again sends "ptz_pantilt".
TEST(PtzTeli, FailedStartKeepsDirection) {
  // The script for the given target answers the start command; other requests get the second,
  // successful script.
  CFakeCamera camera({{"/o?go=downright", {Send("HTTP/1.1 401 Unauthorized\r\n\r\n"), Close()}}},
                     {Send(kOk), Close()});
  CCameraControl controller;
  controller.Initialize(kModel, Network(camera.Port()), nullptr);
  EXPECT_THROW(controller.PtzPanTilt(10, -4), KestraLib::CException);
  // The direction is already 4 although the camera refused the command, so the next call counts as
  // a repeat and no second start is sent.
  EXPECT_EQ(controller.PanTiltDirection(), 4);
  controller.PtzPanTilt(10, -4);
  EXPECT_EQ(Queries(camera), (std::vector<std::string>{"go=downright", "pt=[pan],[tilt]"}));
}

TEST(PtzTeli, PositionRequestInLowerCase) {
  CFakeCamera camera({{"/getpos", {Send(std::string(kOk) + "1,2,3"), Close()}}}, {Send(kOk), Close()});
  CCameraControl controller;
  // Because "home" contains [pan], GoHome first requests the position. The pattern takes the whole
  // body "1,2,3" and the format passes it on, so pan becomes 1.
  controller.Initialize({{L"object", L"/o"}, {L"home", L"p=[pan]"}, {L"home_getpos_object", L"/getpos"},
                         {L"home_regex_value", L"(.*)"}, {L"home_regex_format", L"$1"}},
                        Network(camera.Port()), nullptr);
  controller.GoHome();
  const std::vector<std::string> log = camera.Requests();
  ASSERT_EQ(log.size(), 2u);
  // Only the position request has the protocol name in lower case; the command after it has the
  // usual form that Get builds.
  EXPECT_EQ(log[0].substr(0, log[0].find("\r\n")), "GET /getpos http/1.1");
  EXPECT_EQ(log[1], Get("/o?p=1"));
}

}  // namespace
