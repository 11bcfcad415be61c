// The request of one command entry, the position read-back and the value expressions.
#include "ControlText.h"
#include "KestraLib/Exception.h"
#include "control/CameraControl.h"
#include "media/base64.h"
#include "net/SocketHelpers.h"
#include "net/ThrowMappedException.h"
#include "net/VCalcParser.h"

#include <boost/regex.hpp>

#include <strings.h>

#include <stdexcept>

using control::FormatFixed;
using control::FormatInt;
using control::ReplaceAll;
using control::ToBytes;
using control::ToWide;
using control::TruncToInt;

namespace {

// Searches for a literal part, so the brackets in a marker such as [pan] have no special meaning.
bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// Decides whether a command costs an extra exchange: a value without one of these three markers is
// sent with no position request before it.
bool HasPositionPlaceholder(const std::wstring& value) {
  return Contains(value, L"[pan]") || Contains(value, L"[tilt]") || Contains(value, L"[zoom]");
}

// Text made of blanks alone gives an empty string; the early return also keeps npos out of the
// substr arithmetic.
std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const std::size_t from = text.find_first_not_of(blanks);
  if (from == std::string::npos) return std::string();
  return text.substr(from, text.find_last_not_of(blanks) - from + 1);
}

std::string RemoveAll(std::string text, char c) {
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return text;
}

// A model expression that Boost stops for its complexity is the model's fault, not a hang.
template <class F>
auto WithRegexLimits(int line, F f) -> decltype(f()) {
  // boost::regex_error derives from std::runtime_error, so its handler has to come first. In the
  // other order an expression that fails to compile would also turn into an install-data error
  // instead of passing through unchanged.
  try {
    return f();
  } catch (const boost::regex_error& e) {
    // An expression that does not compile is raised as the library's own error.
    if (e.code() != boost::regex_constants::error_complexity && e.code() != boost::regex_constants::error_stack)
      throw;
    throw KestraLib::CException_InstallDataError(kControlBuild.revision, kControlSource, line,
                                                 ToWide(e.what()).c_str());
  } catch (const std::runtime_error& e) {
    // The matcher's own bound on its work (Boost raises it as a plain runtime error).
    throw KestraLib::CException_InstallDataError(kControlBuild.revision, kControlSource, line,
                                                 ToWide(e.what()).c_str());
  }
}

const boost::regex& RangePattern() {
  // Six groups hold the lower and upper bound of pan, tilt and zoom. Only whole numbers are
  // accepted and there is no room for a blank, so "{0,360},{-90,90},{1,9999}" matches while the
  // same text with a space after a comma does not. The static is compiled once, on first use.
  static const boost::regex pattern(
      "\\{(-{0,1}\\d+),(-{0,1}\\d+)\\},\\{(-{0,1}\\d+),(-{0,1}\\d+)\\},\\{(-{0,1}\\d+),(-{0,1}\\d+)\\}",
      boost::regex::perl);
  return pattern;
}

}  // namespace

// Turns the parameter called name into a finished HTTP request, or into an empty string when that
// parameter has no value. Building is not free of side effects: a position marker in the value
// makes it run a whole exchange with the camera first, which can throw, and for the pan, tilt and
// zoom moves it also updates the stored ranges and positions.
std::string CCameraControl::BuildCommandRequest(const std::string& name) {
  // 1. The credentials, encoded whole whatever their length.
  const std::string user = ToBytes(m_network.GetUser());  // User is read before Password
  const std::string credentials = user + ":" + ToBytes(m_network.GetPassword());
  const std::string base64 =
      Base64Encode(reinterpret_cast<const std::uint8_t*>(credentials.data()), credentials.size());
  // Kept apart from the rest of the request so that it can still be dropped when the value itself
  // carries the credentials.
  std::string authorization = "Authorization: Basic " + base64 + "\r\n";
  // 2. and 3.
  std::wstring type = Parameter(L"type");
  std::wstring object = Parameter(L"object");
  // Through the relay, the camera id and the registration key travel as part of the object, joined
  // with "&". An empty parameter or key adds nothing.
  if (m_relay) {
    const std::wstring camera = Parameter(L"am_camera_id");
    if (!camera.empty()) {
      if (!object.empty()) object += L"&";
      object += camera + L"=" + ToWide(FormatInt(m_network.GetAgentManagerCameraId()));
    }
    const std::wstring key = m_network.GetCameraAgentRegistrationKey();
    if (!key.empty()) {
      if (!object.empty()) object += L"&";
      object += L"ca_registration_key=" + key;
    }
  }
  // 4. and 5.
  const std::wstring wideName = ToWide(name);
  std::wstring value = Parameter(wideName);
  const std::size_t authentication = value.find(L"[authentication]");
  // A marker at the very start of the value is left as written and the header stays. Anywhere
  // later it is replaced and the header is cleared, so the credentials go out once.
  if (authentication != std::wstring::npos && authentication != 0) {
    // Base64 can contain "+", "/" and "=", which have their own meaning in a query, hence the
    // escaping: a trailing "==" goes out as "%3d%3d".
    value = ReplaceAll(std::move(value), L"[authentication]", UrlEscape(ToWide(base64)));
    authorization.clear();
  }
  // 6. The command's own object and its read-back.
  const auto objectOf = [&](const wchar_t* key) {
    // Replaces the whole object rather than adding to it; a command without an object entry of its
    // own keeps the general one.
    if (HasParameter(key)) object = Parameter(key);
  };
  // 0 means that no stored position is involved; 1, 2 and 3 stand for pan, tilt and zoom, the same
  // numbers FormatPtzValue uses to pick the range.
  int axis = 0;
  if (name == "pan_left" || name == "pan_right") {
    objectOf(L"pan_object");
    axis = 1;
  } else if (name == "tilt_up" || name == "tilt_down") {
    objectOf(L"tilt_object");
    axis = 2;
  } else if (name == "zoom_in" || name == "zoom_out") {
    objectOf(L"zoom_object");
    axis = 3;
  } else if (name == "ptz_pan_left" || name == "ptz_pan_right" || name == "ptz_pan_stop") {
    // The ptz_ names change the object but leave axis at 0, so a [pan] still present in their
    // value does not start a position read-back.
    objectOf(L"ptz_pan_object");
  } else if (name == "ptz_tilt_up" || name == "ptz_tilt_down" || name == "ptz_tilt_stop") {
    objectOf(L"ptz_tilt_object");
  } else if (name == "ptz_movetocenter") {
    objectOf(L"ptz_movetocenter_object");
  } else if (name == "home" || name.find("preset") != std::string::npos) {
    // Matches "preset" anywhere in the name, so preset3 and preset-1 both come here.
    objectOf(L"preset_object");
    if (HasPositionPlaceholder(value)) FillHomeOrPreset(name, value);
  }
  if (axis != 0 && HasPositionPlaceholder(value)) {
    // Must run before the formatting, which takes its numbers from the positions and ranges stored
    // by this call.
    ReadPosition();
    value = FormatPtzValue(value, axis);
  }
  // 7. to 12.
  if (value.empty()) return std::string();
  if (type.empty()) type = L"GET";
  const std::string content = ToBytes(value);
  const std::string method = ToBytes(type);
  std::string request;
  // The type is compared without regard to case, so "post" in the parameters works too. GET
  // carries the value in the query, joined with "&" when the object already has a "?":
  // /cgi/ptz?cam=1 becomes /cgi/ptz?cam=1&move=home.
  if (strcasecmp(method.c_str(), "GET") == 0) {
    request = "GET " + ToBytes(object) + (Contains(object, L"?") ? "&" : "?") + content + " HTTP/1.1\r\n";
  } else {
    // The length counts the converted bytes of the value, not its wide characters, and leaves out
    // the line end appended after the body: "a=1" announces 3.
    request = "POST " + ToBytes(object) + " HTTP/1.1\r\nContent-Length: " + FormatInt(static_cast<long long>(content.size())) +
              "\r\n";
  }
  // The relay request names the agent's server and port as host and carries no Authorization line.
  if (m_relay) {
    request += "Connection: keep-alive\r\nHost: " + ToBytes(m_network.GetCameraAgentServer()) + ":" +
               FormatInt(m_network.GetCameraAgentPort()) + "\r\n";
  } else {
    request += "Accept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n" + authorization +
               "Host: " + ToBytes(m_network.GetServer()) + "\r\n";
  }
  request += "\r\n";
  if (strcasecmp(method.c_str(), "POST") == 0) request += content + "\r\n";
  return request;
}

// Fills the markers of a home or preset value from a position read for this one command. The
// numbers stay in local variables, so the stored pan, tilt and zoom do not change.
void CCameraControl::FillHomeOrPreset(const std::string& name, std::wstring& value) {
  const bool home = name == "home";
  std::wstring path = Parameter(home ? L"home_getpos_object" : L"preset_getpos_object");
  std::wstring expression = Parameter(home ? L"home_regex_value" : L"preset_regex_value");
  const std::wstring format = Parameter(home ? L"home_regex_format" : L"preset_regex_format");
  if (!home) {
    // Skips the six letters of "preset": preset3 gives 3 and preset-1 gives -1. A bare "preset"
    // gives 0.
    const int number = name.size() > 6 ? control::ReadLeadingInt(name.substr(6)) : 0;
    path = SubstitutePresetId(path, number);
    expression = SubstitutePresetId(expression, number);
  }
  const std::string body = RequestPositionText(ToBytes(path));
  // With no answer text the value keeps its markers, whereas an answer that does not fit the
  // expression fills them with zeros.
  if (body.empty()) return;
  double pan = 0, tilt = 0, zoom = 0;
  if (!ExtractPosition(body, expression, format, pan, tilt, zoom)) pan = tilt = zoom = 0;
  const struct {
    const wchar_t* name;
    double position;
  } axes[] = {{L"[pan]", pan}, {L"[tilt]", tilt}, {L"[zoom]", zoom}};
  for (const auto& axis : axes) {
    // The form with a trailing dot has to be replaced first, since "[pan]" is contained in
    // "[pan].". For 10.5, "[pan]." becomes 10.500000 and "[pan]" becomes 10; in the other order
    // the first would turn into "10.".
    value = ReplaceAll(std::move(value), (std::wstring(axis.name) + L".").c_str(), ToWide(FormatFixed(axis.position)));
    value = ReplaceAll(std::move(value), axis.name, ToWide(FormatInt(TruncToInt(axis.position))));
  }
}

// Fetches path directly from the camera over a socket of its own and returns the body of a 200
// answer. Failures recorded on the socket, and any other status, are raised as exceptions; an
// empty string covers a socket that could not be created and an empty body.
std::string CCameraControl::RequestPositionText(const std::string& path) {
  CControlSocket socket;
  if (!socket.Create(1, 6, 0)) return std::string();
  const std::string server = ToBytes(m_network.GetServer());
  const int port = m_network.GetPort();
#if KESTRA_PTZ_BUILD == 1
  // The qualified name calls the CMyLockedSocket version of Connect even if CControlSocket has its
  // own.
  const bool connected = socket.CMyLockedSocket::Connect(server, port);
#else
  const bool connected = socket.Connect(server, port);
#endif
  std::string body;
  if (connected) {
    const std::string user = ToBytes(m_network.GetUser());
    const std::string credentials = user + ":" + ToBytes(m_network.GetPassword());
    const std::string base64 =
        Base64Encode(reinterpret_cast<const std::uint8_t*>(credentials.data()), credentials.size());
#if KESTRA_PTZ_BUILD == 0
    const char* protocol = " HTTP/1.1\r\n";
#else
    const char* protocol = " http/1.1\r\n";
#endif
    const std::string request = "GET " + path + protocol + "Host: " + server +
                                "\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n"
                                "Authorization: Basic " + base64 + "\r\n\r\n";
    // Cleared before the request goes out; resetting it afterwards could wipe out the mark of an
    // answer that had already come in.
    socket.SetResponseReady(0);
#if KESTRA_PTZ_BUILD == 1
    socket.SendViaProxy(request.data(), static_cast<int>(request.size()), 0);
#else
    socket.Send(request.data(), static_cast<int>(request.size()), 0);
#endif
    socket.WaitForResponse();
    if (socket.m_bResponseReady) {
      if (socket.m_nStatusCode == 200) {
        body = socket.m_body;
      } else {
        // Recording an unexpected status as a socket error lets the block below raise HTTP
        // failures and connection failures the same way.
        socket.m_nErrorType = 2;
        socket.m_nErrorCode = socket.m_nStatusCode.load();
      }
    }
  }
  if (socket.m_nErrorType != 0) {
    std::unique_ptr<KestraLib::CException> error = CreateSocketException(socket, kControlBuild.positionLine);
    // When no exception object is produced, control falls through and the body, empty after a
    // failure, is returned.
    if (error) ThrowMappedException(std::move(error));
  }
  return body;
}

// Rewrites the answer into "pan,tilt,zoom" with the model's expression and format, then splits and
// evaluates the three parts. "p=1234 t=5" with the format "{$1/100},{$2*2},7" becomes
// "{1234/100},{5*2},7" and gives 12.34, 10 and 7. When it returns false the three outputs are
// untouched.
bool CCameraControl::ExtractPosition(const std::string& answer, const std::wstring& expressionText,
                                     const std::wstring& formatText, double& pan, double& tilt, double& zoom) {
  if (answer.empty()) return false;
  const std::string body = RemoveAll(Trim(answer), '\r');
  std::string expression = Trim(ToBytes(expressionText));
  // The parameters spell line ends as a backslash and a letter. They are turned into real
  // characters first and carriage returns are then removed, as was done to the body, so an
  // expression written with \r\n or with plain \n matches the same answer.
  expression = ReplaceAll(std::move(expression), "\\r", "\r");
  expression = ReplaceAll(std::move(expression), "\\n", "\n");
  expression = RemoveAll(std::move(expression), '\r');
  const std::string format = ToBytes(formatText);
  const std::string result = WithRegexLimits(kControlBuild.positionLine, [&] {
    const boost::regex pattern(expression, boost::regex::perl);
    // Text outside the match is copied through unchanged, so an expression that covers only part
    // of the answer leaves the rest in the result.
    return boost::regex_replace(body, pattern, format, boost::format_perl);
  });
  // The groups are greedy: with more than two commas the first takes the surplus, so "1,2,3,4"
  // splits into "1,2", "3" and "4". mod_s lets the dot cross line breaks.
  static const boost::regex triple("(.*),(.*),(.*)", boost::regex::perl | boost::regex::mod_s);
  boost::smatch match;
  const bool matched = WithRegexLimits(kControlBuild.positionLine, [&] { return boost::regex_match(result, match, triple); });
  if (!matched) return false;
  pan = EvaluateValue(match.str(1).c_str());
  tilt = EvaluateValue(match.str(2).c_str());
  zoom = EvaluateValue(match.str(3).c_str());
  return true;
}

// The whole text has to match, or false is returned with ranges untouched. Group 0 is the entire
// match, hence the i + 1.
bool CCameraControl::ReadRanges(const std::string& text, double (&ranges)[6]) {
  boost::smatch match;
  if (!boost::regex_match(text, match, RangePattern())) return false;
  for (int i = 0; i < 6; ++i) ranges[i] = EvaluateValue(match.str(i + 1).c_str());
  return true;
}

// Refreshes the ranges and then the positions. Each group is replaced as a whole or kept: a
// missing or malformed range text leaves the earlier bounds, and an answer that cannot be split
// leaves the earlier positions.
void CCameraControl::ReadPosition() {
  double ranges[6];
  if (HasParameter(L"position_value_minmax") && ReadRanges(ToBytes(Parameter(L"position_value_minmax")), ranges)) {
    m_panMin = ranges[0];
    m_panMax = ranges[1];
    m_tiltMin = ranges[2];
    m_tiltMax = ranges[3];
    m_zoomMin = ranges[4];
    m_zoomMax = ranges[5];
  }
  const std::string body = RequestPositionText(ToBytes(Parameter(L"position_getpos_object")));
  double pan = 0, tilt = 0, zoom = 0;
  if (ExtractPosition(body, Parameter(L"position_regex_value"), Parameter(L"position_regex_format"), pan, tilt, zoom)) {
    m_panPosition = pan;
    m_tiltPosition = tilt;
    m_zoomPosition = zoom;
  }
}

// Evaluates the first braced expression of the value with the stored positions and puts the
// resulting whole number in its place. A value without a complete pair of braces comes back
// unchanged, with any marker still in it.
std::wstring CCameraControl::FormatPtzValue(const std::wstring& value, int axis) const {
  const std::size_t open = value.find(L'{');
  if (open == std::wstring::npos) return value;
  const std::size_t close = value.find(L'}', open);
  if (close == std::wstring::npos) return value;
  std::string expression = ToBytes(value.substr(open + 1, close - open - 1));
  expression = ReplaceAll(std::move(expression), "[pan]", FormatFixed(m_panPosition));
  expression = ReplaceAll(std::move(expression), "[tilt]", FormatFixed(m_tiltPosition));
  expression = ReplaceAll(std::move(expression), "[zoom]", FormatFixed(m_zoomPosition));
  CVCalcParser parser;
  long long n = TruncToInt(parser.Evaluate(expression));
  const long long min = TruncToInt(RangeMin(axis)), max = TruncToInt(RangeMax(axis));
  // A lower bound of 0 marks a circular range and wraps; other ranges clamp. For {0,360},
  // 10.5-20.5 gives -10 and is sent as 350, and 10.5+359.5 gives 370 and is sent as 10. For
  // {-90,90}, -100 becomes -90. With both bounds 0 a value passes unchanged, since nothing is
  // added or taken away.
  if (n < min)
    n = min == 0 ? n + max : min;
  else if (n > max)
    n = min == 0 ? n - max : max;
  std::wstring result = value;
  result.replace(open, close - open + 1, ToWide(FormatInt(n)));
  return result;
}

// Evaluates the braces around the first [PRESET_ID] with the preset number: for 3,
// "no={[PRESET_ID]-1}" becomes "no=2". A marker without braces around it is left as written.
std::wstring CCameraControl::SubstitutePresetId(const std::wstring& text, int number) {
  const std::size_t id = text.find(L"[PRESET_ID]");
  // At position 0 no brace can stand in front of the marker, and id - 1 below would wrap around.
  if (id == std::wstring::npos || id == 0) return text;
  const std::size_t open = text.rfind(L'{', id - 1);
  const std::size_t close = text.find(L'}', id);
  if (open == std::wstring::npos || close == std::wstring::npos) return text;
  const std::wstring braced = text.substr(open, close - open + 1);
  const std::wstring inner = ReplaceAll(braced.substr(1, braced.size() - 2), L"[PRESET_ID]", ToWide(FormatInt(number)));
  CVCalcParser parser;
  const double result = parser.Evaluate(ToBytes(inner));
  // Replaces each copy of the same braced text, so for 4 "{[PRESET_ID]*2}/{[PRESET_ID]*2}" becomes
  // "8/8".
  return ReplaceAll(text, braced.c_str(), ToWide(FormatInt(TruncToInt(result))));
}

// Reads a plain leading number unless the text starts with a brace, in which case the inside is
// evaluated: "12abc" gives 12, "{2*3}" gives 6 and "x{1}" gives 0. A missing closing brace is
// tolerated and the rest of the text is taken as the expression.
double CCameraControl::EvaluateValue(const char* text) {
  if (text == nullptr) return 0;
  if (text[0] != '{') return control::ReadLeadingNumber(text);
  std::string expression(text + 1);
  const std::size_t close = expression.find('}');
  if (close != std::string::npos) expression.resize(close);
  CVCalcParser parser;
  return parser.Evaluate(expression);
}
