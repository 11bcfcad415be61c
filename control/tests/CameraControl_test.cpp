// The HTTP camera controller (the PtzAxis build) against the fake camera: the requests each
// command entry makes, the speed and move-to-centre substitutions, the position read-back with
// its ranges and expressions, and the exceptions of failed exchanges through the loaded module.
#include "ControlTestSupport.h"
#include "KestraLib/Exception.h"
#include "control/CameraControl.h"
#include "net/SocketHelpers.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <clocale>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <functional>
#include <locale.h>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace fakecamera;
using namespace controltest;
using KestraLib::ParameterMap;

std::vector<std::string> Log(const CFakeCamera& camera) { return camera.Requests(); }

// Spells out the read-back request byte for byte, so a change in the order or wording of its
// header lines fails the tests that compare against it.
std::string PositionRequest(const std::string& path, const char* protocol = " HTTP/1.1") {
  return "GET " + path + protocol + "\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\n"
         "Accept: */*\r\nAuthorization: Basic " + kCredentials + "\r\n\r\n";
}

// One row of the command table: the parameters of a model, the call to make and the exact requests
// the camera should then have seen, in order.
struct CommandCase {
  const char* what;
  ParameterMap parameters;
  std::function<void(CCameraControl&)> run;
  std::vector<std::string> expected;
  // Rows with this set leave expected empty, because their Host line contains the camera's port,
  // which is known only once the fake camera runs.
  bool relay = false;
  std::wstring password = L"secret";
};

// Rows worth tracing: a speed of 5 with {[pan]*10/100} computes 0.5 and is sent as 1, while 25
// computes 2.5 and is sent as 2, and a stop sends 0. When pan and tilt have no common entry, the
// axis with the larger magnitude is sent last, and equal magnitudes send pan first. These
// single-axis entries take the magnitude, since the direction is already in their name;
// ptz_pantilt and ptz_zoom keep the sign.
TEST(CameraControl, CommandTable) {
  const std::string escaped = "YWRtaW46cz4%2bPw%3d%3d";  // "admin:s>>?" in Base64, escaped
  const std::vector<CommandCase> cases = {
      {"get without query", {{L"object", L"/cgi/ptz"}, {L"home", L"move=home"}}, [](auto& c) { c.GoHome(); },
       {Get("/cgi/ptz?move=home")}},
      {"get with query", {{L"object", L"/cgi/ptz?cam=1"}, {L"home", L"move=home"}}, [](auto& c) { c.GoHome(); },
       {Get("/cgi/ptz?cam=1&move=home")}},
      {"empty object", {{L"home", L"move=home"}}, [](auto& c) { c.GoHome(); }, {Get("?move=home")}},
      {"post", {{L"type", L"post"}, {L"object", L"/cgi/ptz"}, {L"home", L"a=1"}}, [](auto& c) { c.GoHome(); },
       {"POST /cgi/ptz HTTP/1.1\r\nContent-Length: 3\r\n" + DirectHeaders() + "a=1\r\n"}},
      {"authentication at the start kept",
       {{L"object", L"/p"}, {L"home", L"[authentication]&x=1"}},
       [](auto& c) { c.GoHome(); },
       {Get("/p?[authentication]&x=1")}},
      {"authentication elsewhere escaped",
       {{L"object", L"/p"}, {L"home", L"x=1&auth=[authentication]"}},
       [](auto& c) { c.GoHome(); },
       {"GET /p?x=1&auth=" + escaped + " HTTP/1.1\r\n" +
        DirectHeaders(false)},
       false,
       L"s>>?"},
      {"pan move then stop, stop on object",
       {{L"object", L"/o"}, {L"pan_object", L"/pan"}, {L"pan_left", L"move=left"}, {L"pan_stop", L"move=stop"}},
       [](auto& c) { c.Pan(0); },
       {Get("/pan?move=left"), Get("/o?move=stop")}},
      {"pan 2 sends nothing", {{L"pan_left", L"a"}, {L"pan_right", L"b"}, {L"pan_stop", L"c"}},
       [](auto& c) { c.Pan(2); }, {}},
      {"absent entry", {{L"object", L"/o"}}, [](auto& c) { c.GoHome(); }, {}},
      {"negative preset", {{L"object", L"/o"}, {L"preset-1", L"go=-1"}}, [](auto& c) { c.GoPreset(-1); },
       {Get("/o?go=-1")}},
      {"pan tilt entry", {{L"object", L"/o"}, {L"ptz_pantilt", L"p=[pan]&t=[tilt]&p2=[pan]"}},
       [](auto& c) { c.PtzPanTilt(-3, 4); }, {Get("/o?p=-3&t=4&p2=-3")}},
      {"pan tilt falls back, larger last",
       {{L"object", L"/o"}, {L"ptz_pan_right", L"pr=[pan]"}, {L"ptz_tilt_up", L"tu=[tilt]"}},
       [](auto& c) { c.PtzPanTilt(10, 5); }, {Get("/o?tu=5"), Get("/o?pr=10")}},
      {"pan tilt falls back, pan first",
       {{L"object", L"/o"}, {L"ptz_pan_right", L"pr=[pan]"}, {L"ptz_tilt_down", L"td=[tilt]"}},
       [](auto& c) { c.PtzPanTilt(5, -10); }, {Get("/o?pr=5"), Get("/o?td=10")}},
      {"pan tilt falls back, equal magnitudes",
       {{L"object", L"/o"}, {L"ptz_pan_left", L"pl=[pan]"}, {L"ptz_tilt_up", L"tu=[tilt]"}},
       [](auto& c) { c.PtzPanTilt(-7, 7); }, {Get("/o?pl=7"), Get("/o?tu=7")}},
      {"speed expression", {{L"ptz_pan_object", L"/s"}, {L"ptz_pan_right", L"speed={[pan]*10/100}&x={1}"}},
       [](auto& c) { c.PtzPan(5); c.PtzPan(25); }, {Get("/s?speed=1&x={1}"), Get("/s?speed=2&x={1}")}},
      {"speed stop", {{L"ptz_pan_object", L"/s"}, {L"ptz_pan_stop", L"speed={[pan]*10/100}"}},
       [](auto& c) { c.PtzPan(0); }, {Get("/s?speed=0")}},
      {"zoom entry keeps the sign", {{L"object", L"/o"}, {L"ptz_zoom", L"z=[zoom]"}, {L"ptz_zoom_out", L"out=[zoom]"}},
       [](auto& c) { c.PtzZoom(-3); }, {Get("/o?z=-3")}},
      {"zoom falls back", {{L"object", L"/o"}, {L"ptz_zoom_out", L"out=[zoom]"}},
       [](auto& c) { c.PtzZoom(-3); }, {Get("/o?out=3")}},
      {"move to centre", {{L"ptz_movetocenter_object", L"/c"},
                          {L"ptz_movetocenter", L"w=[width]&h=[height]&x=[x]&y=[y]&n={[x]/2}"}},
       [](auto& c) { c.PtzMoveToCenter(640, 480, 11, 20); }, {Get("/c?w=640&h=480&x=11&y=20&n=5")}},
      {"relay", {{L"object", L"/o"}, {L"am_camera_id", L"camid"}, {L"home", L"move=home"}},
       [](auto& c) { c.GoHome(); }, {}, true},
  };
  for (const CommandCase& row : cases) {
    SCOPED_TRACE(row.what);
    // A new camera and controller for each row keep the request log and the stored state of one
    // row out of the next.
    CFakeCamera camera({Send(kOk), Close()});
    CCameraControl controller;
    KestraLib::CNetworkConfig network = Network(camera.Port(), 2, row.password);
    if (row.relay) network.SetCameraAgent(L"127.0.0.1", camera.Port(), L"key", 7);
    // Initialize returns true exactly for the rows that go through the relay.
    EXPECT_EQ(controller.Initialize(row.parameters, network, nullptr), row.relay);
    row.run(controller);
    std::vector<std::string> expected = row.expected;
    // The camera id and key are appended to the object before the command's value, and no
    // Authorization line is expected.
    if (row.relay)
      expected = {"GET /o&camid=7&ca_registration_key=key?move=home HTTP/1.1\r\nConnection: keep-alive\r\n"
                  "Host: 127.0.0.1:" + std::to_string(camera.Port()) + "\r\n\r\n"};
    EXPECT_EQ(Log(camera), expected);
  }
}

// The return value follows the camera agent setting of the network configuration; an empty key and
// an id of 0 still count as a relay.
TEST(CameraControl, InitializeReportsRelay) {
  CCameraControl controller;
  KestraLib::CNetworkConfig network = Network(1);
  EXPECT_FALSE(controller.Initialize({}, network, nullptr));
  network.SetCameraAgent(L"127.0.0.1", 1, L"", 0);
  EXPECT_TRUE(controller.Initialize({}, network, nullptr));
  EXPECT_EQ(ModuleSocketTimeout, 2000);
}

// Covers a number with trailing text, a closed and an unclosed expression, a brace that is not at
// the start, a signed number with an exponent, and empty text.
TEST(CameraControl, EvaluateValue) {
  const struct {
    const char* text;
    double value;
  } cases[] = {{"12abc", 12}, {"{2*3}", 6}, {"{2*3", 6}, {"x{1}", 0}, {"-3.5e1x", -35}, {"", 0}};
  for (const auto& row : cases) EXPECT_DOUBLE_EQ(CCameraControl::EvaluateValue(row.text), row.value) << row.text;
}

// The second case has no braces and must come back untouched; the third has the same braced text
// twice and both copies must change.
TEST(CameraControl, SubstitutePresetId) {
  EXPECT_EQ(CCameraControl::SubstitutePresetId(L"/getpos?no={[PRESET_ID]-1}", 3), L"/getpos?no=2");
  EXPECT_EQ(CCameraControl::SubstitutePresetId(L"/getpos?no=[PRESET_ID]", 3), L"/getpos?no=[PRESET_ID]");
  EXPECT_EQ(CCameraControl::SubstitutePresetId(L"{[PRESET_ID]*2}/{[PRESET_ID]*2}", 4), L"8/8");
}

TEST(CameraControl, ExtractPosition) {
  double pan = 0, tilt = 0, zoom = 0;
  // The answer uses \r\n while the expression mixes \n and \r\n. Both match because carriage
  // returns are taken out of the answer and of the expression.
  ASSERT_TRUE(CCameraControl::ExtractPosition("pan=10.5\r\ntilt=-3\r\nzoom=100", L"pan=(.*)\\ntilt=(.*)\\r\\nzoom=(.*)",
                                              L"$1,$2,$3", pan, tilt, zoom));
  EXPECT_DOUBLE_EQ(pan, 10.5);
  EXPECT_DOUBLE_EQ(tilt, -3);
  EXPECT_DOUBLE_EQ(zoom, 100);
  // The format can hold arithmetic on the captured groups: 1234/100 gives 12.34 and 5*2 gives 10,
  // while the plain 7 is read as a number.
  ASSERT_TRUE(CCameraControl::ExtractPosition("p=1234 t=5", L"p=(\\d+) t=(\\d+)", L"{$1/100},{$2*2},7", pan, tilt, zoom));
  EXPECT_DOUBLE_EQ(pan, 12.34);
  EXPECT_DOUBLE_EQ(tilt, 10);
  EXPECT_DOUBLE_EQ(zoom, 7);
  EXPECT_FALSE(CCameraControl::ExtractPosition("", L"(.*)", L"$1,1,1", pan, tilt, zoom));
  // The expression matches, but the rewritten text "abc" has no commas to split into three
  // positions.
  EXPECT_FALSE(CCameraControl::ExtractPosition("abc", L"(.*)", L"$1", pan, tilt, zoom));
}

// Position-relative commands: the read-back, then the target wrapped or clamped to its range.
TEST(CameraControl, RelativeTargetsWrapAndClamp) {
  // Requests for /getpos get the position answer; the others get the plain success answer. The
  // rows share this camera, so its log keeps growing.
  CFakeCamera camera({{"/getpos", {Send(std::string(kOk) + "pan=10.5\r\ntilt=-3\r\nzoom=100"), Close()}}},
                     {Send(kOk), Close()});
  // Starting from pan 10.5, tilt -3 and zoom 100: 10.5-20.5 is -10 and wraps to 350, and
  // 10.5+359.5 is 370 and wraps to 10. Tilt gives -100 and 95, clamped to -90 and 90, and zoom
  // gives 0, raised to 1. The last two rows expect -5 as it is, one without a range entry and one
  // whose range text is refused because of the blank after a comma.
  const struct {
    const wchar_t* name;
    const wchar_t* value;
    const wchar_t* ranges;  // null: no range entry
    const char* sent;
    void (CCameraControl::*run)(int);
    int direction;
  } cases[] = {
      {L"pan_left", L"p={[pan]-20.5}", L"{0,360},{-90,90},{1,9999}", "p=350", &CCameraControl::Pan, 0},
      {L"pan_right", L"p={[pan]+359.5}", L"{0,360},{-90,90},{1,9999}", "p=10", &CCameraControl::Pan, 1},
      {L"tilt_up", L"t={[tilt]-97}", L"{0,360},{-90,90},{1,9999}", "t=-90", &CCameraControl::Tilt, 0},
      {L"tilt_down", L"t={[tilt]+98}", L"{0,360},{-90,90},{1,9999}", "t=90", &CCameraControl::Tilt, 1},
      {L"zoom_in", L"z={[zoom]-100}", L"{0,360},{-90,90},{1,9999}", "z=1", &CCameraControl::Zoom, 0},
      {L"pan_left", L"p={[pan]-15.5}", nullptr, "p=-5", &CCameraControl::Pan, 0},
      {L"pan_left", L"p={[pan]-15.5}", L"{0,360}, {-90,90},{1,9999}", "p=-5", &CCameraControl::Pan, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.sent);
    // Remembers where this row starts in the shared log.
    const std::size_t before = camera.Requests().size();
    // The blanks around the expression are deliberate: they have to be trimmed before it can match
    // the answer.
    ParameterMap parameters = {{L"object", L"/o"},
                               {L"position_getpos_object", L"/getpos"},
                               {L"position_regex_value", L" pan=(.*)\\ntilt=(.*)\\nzoom=(.*) "},
                               {L"position_regex_format", L"$1,$2,$3"},
                               {row.name, row.value}};
    if (row.ranges) parameters[L"position_value_minmax"] = row.ranges;
    CCameraControl controller;
    controller.Initialize(parameters, Network(camera.Port()), nullptr);
    (controller.*row.run)(row.direction);
    const std::vector<std::string> log = camera.Requests();
    // Has to stop the test on failure, because the checks below index into the log.
    ASSERT_EQ(log.size(), before + 2);
    EXPECT_EQ(log[before], PositionRequest("/getpos"));
    EXPECT_EQ(log[before + 1], Get(std::string("/o?") + row.sent));
    // The controller stores the positions as they were read, with their decimals, and not the
    // target that was sent.
    EXPECT_DOUBLE_EQ(controller.Position(1), 10.5);
    EXPECT_DOUBLE_EQ(controller.Position(2), -3);
    EXPECT_DOUBLE_EQ(controller.Position(3), 100);
  }
}

// The [pan] marker in pan_left is what makes the controller read its range text at all; without it
// Pan would skip the read-back and the ranges would stay as they were.
TEST(CameraControl, RangeTextWithBlankKeepsRanges) {
  CFakeCamera camera({Send(kOk), Close()});
  CCameraControl controller;
  controller.Initialize({{L"position_value_minmax", L"{0,360},{-90,90},{1,9999}"}, {L"pan_left", L"{[pan]}"}},
                        Network(camera.Port()), nullptr);
  controller.Pan(0);
  // The bounds are taken over even though these parameters give no expression for reading a
  // position, since ranges are handled before the position request.
  EXPECT_DOUBLE_EQ(controller.RangeMax(1), 360);
  EXPECT_DOUBLE_EQ(controller.RangeMin(2), -90);
  EXPECT_DOUBLE_EQ(controller.RangeMax(3), 9999);
  // The same controller is initialised again, so the earlier ranges are still there. The blank
  // before the third pair makes the whole text invalid, and the first two pairs must not be
  // applied on their own: the pan maximum stays 360 instead of becoming 10.
  controller.Initialize({{L"position_value_minmax", L"{0,10},{0,10}, {0,10}"}, {L"pan_left", L"{[pan]}"}},
                        Network(camera.Port()), nullptr);
  controller.Pan(0);
  EXPECT_DOUBLE_EQ(controller.RangeMax(1), 360);
  EXPECT_DOUBLE_EQ(controller.RangeMax(3), 9999);
}

// A braced expression without a position marker is sent as written, so "{1+1}" must reach the
// camera unevaluated, and the configured read-back path must not be requested.
TEST(CameraControl, NoPlaceholderNoPositionRequest) {
  CFakeCamera camera({Send(kOk), Close()});
  CCameraControl controller;
  controller.Initialize({{L"object", L"/o"}, {L"position_getpos_object", L"/getpos"}, {L"pan_left", L"p={1+1}"}},
                        Network(camera.Port()), nullptr);
  controller.Pan(0);
  EXPECT_EQ(camera.Requests(), std::vector<std::string>{Get("/o?p={1+1}")});
}

// Both commands read a position first and then send their own request, so four requests are
// expected in this order. For home, 10.5 appears as 10.500000 where the marker is followed by a
// dot and as 10 where it is not. For preset 3 the read-back path evaluates 3-1 and asks for number
// 2.
TEST(CameraControl, HomeAndPresetReadBack) {
  CFakeCamera camera({{"/home", {Send(std::string(kOk) + "pan=10.5\r\ntilt=-3\r\nzoom=100"), Close()}},
                      {"/getpos", {Send(std::string(kOk) + "pan=1\ntilt=2\nzoom=3"), Close()}}},
                     {Send(kOk), Close()});
  // Home has no object entry of its own and goes to /o, while the preset is sent to /preset.
  const ParameterMap parameters = {
      {L"object", L"/o"},
      {L"home", L"p=[pan].&q=[pan]&t=[tilt]&z=[zoom]."},
      {L"home_getpos_object", L"/home"},
      {L"home_regex_value", L"pan=(.*)\\ntilt=(.*)\\nzoom=(.*)"},
      {L"home_regex_format", L"$1,$2,$3"},
      {L"preset_object", L"/preset"},
      {L"preset3", L"p=[pan]"},
      {L"preset_getpos_object", L"/getpos?no={[PRESET_ID]-1}"},
      {L"preset_regex_value", L"pan=(.*)\\ntilt=(.*)\\nzoom=(.*)"},
      {L"preset_regex_format", L"$1,$2,$3"},
  };
  CCameraControl controller;
  controller.Initialize(parameters, Network(camera.Port()), nullptr);
  controller.GoHome();
  controller.GoPreset(3);
  const std::vector<std::string> expected = {PositionRequest("/home"),
                                             Get("/preset?p=10.500000&q=10&t=-3&z=100.000000"),
                                             PositionRequest("/getpos?no=2"), Get("/preset?p=1")};
  EXPECT_EQ(camera.Requests(), expected);
  // Home and preset read-backs leave the stored positions alone.
  EXPECT_DOUBLE_EQ(controller.Position(1), 0);
}

// A decimal-comma locale made at test time (localedef, into a folder of the test's own named
// by LOCPATH); the empty locale when it cannot be made.
locale_t DecimalCommaLocale() {
  // The initialiser of the static runs once per process, so later calls get the same locale, or
  // the same empty result after a failure.
  static locale_t made = [] {
    const std::string folder = std::string(KESTRA_TEST_HOME) + "/locales-" + std::to_string(getpid());
    const std::string command = "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder +
                                "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return static_cast<locale_t>(0);
    // Has to be set before newlocale, which looks for the compiled locale in this folder. The
    // variable stays set for the rest of the process.
    setenv("LOCPATH", folder.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();  // the C library keeps the LOCPATH list it splits for newlocale
#endif
    const locale_t locale = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    std::error_code ignored;
    // Uses the overload with an error code, so a folder that cannot be removed does not throw.
    std::filesystem::remove_all(folder, ignored);  // the loaded locale keeps its data
    return locale;
  }();
  return made;
}

// Numbers are written and read in the "C" form whatever the calling thread's locale.
TEST(CameraControl, NumbersIgnoreTheLocale) {
  const locale_t comma = DecimalCommaLocale();
  if (comma == static_cast<locale_t>(0)) GTEST_SKIP() << "no decimal-comma locale could be made";
  CFakeCamera camera({{"/home", {Send(std::string(kOk) + "pan=10.5\ntilt=-3\nzoom=100"), Close()}}},
                     {Send(kOk), Close()});
  CCameraControl controller;
  controller.Initialize({{L"object", L"/o"},
                         {L"home", L"p=[pan].&q=[pan]"},
                         {L"home_getpos_object", L"/home"},
                         {L"home_regex_value", L"pan=(.*)\\ntilt=(.*)\\nzoom=(.*)"},
                         {L"home_regex_format", L"$1,$2,$3"}},
                        Network(camera.Port()), nullptr);
  // Switches the calling thread only, not the whole process, and returns the previous locale so
  // that it can be put back.
  const locale_t previous = uselocale(comma);
  char probe[16];
  // Formats 0.5 through the C library to show that the comma is really in effect; without this
  // check the test could pass with the locale never applied.
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  const std::string seen = probe;
  controller.GoHome();
  // Restored before the checks, so a failed ASSERT, which leaves the function at once, cannot
  // leave the comma locale behind for later tests.
  uselocale(previous);
  EXPECT_EQ(seen, "0,5");  // the locale is in force on this thread
  // Two requests: the read-back of the home position and then the command itself, which is the one
  // compared.
  ASSERT_EQ(camera.Requests().size(), 2u);
  // Both directions are covered here: 10.5 is read from the answer with a point, and it is written
  // again with a point and six decimals.
  EXPECT_EQ(camera.Requests()[1], Get("/o?p=10.500000&q=10"));
}

}  // namespace

namespace {

TEST(CameraControl, NotSupported) {
  CCameraControl controller;
  // The two calls raise the same exception type with the same revision and file text; the line
  // number is what tells them apart.
  const struct {
    void (CCameraControl::*call)();
    int line;
  } cases[] = {{&CCameraControl::NotSupportedA, 1395}, {&CCameraControl::NotSupportedB, 1400}};
  for (const auto& row : cases) {
    try {
      (controller.*row.call)();
    } catch (const KestraLib::CException_LogicError& e) {
      EXPECT_EQ(e.GetLine(), row.line);
      EXPECT_STREQ(e.GetRevision(), "$Rev: 3137 $");
      EXPECT_STREQ(e.GetFile(), "CameraControl");
    }
  }
}

}  // namespace

namespace {

// A model expression that Boost stops for its complexity is the model's install-data error,
// never a hang.
TEST(CameraControl, ComplexExpressionIsAnInstallDataError) {
  // The text is 64 letters without the "b" the expression needs at its end. The nested repeats
  // allow a vast number of ways to divide the letters before a match can be ruled out, so Boost
  // gives up, and ExtractPosition has to report that as the model's error.
  double pan = 0, tilt = 0, zoom = 0;
  EXPECT_THROW(CCameraControl::ExtractPosition(std::string(64, 'a'), L"(a*)*(a*)*(a*)*b", L"$1,1,1", pan, tilt, zoom),
               KestraLib::CException_InstallDataError);
}

}  // namespace
