/*
 * Runs a check as a chain of HTTP requests whose outcomes are reduced to integer codes. RunCheck
 * sends the access check and then the list request; Judge turns each code into the communication,
 * access and model members and says whether to go on. Bodies are read into m_list, keyed by the
 * settings' values, and Fetch looks a setting up there or sends a further request when its value
 * starts with "/". Compare then judges a value against the expected one. The judgement members and
 * m_list are shared by these steps, so RunCheck clears them first and the order of requests
 * matters.
 */
#include "checker/ElmoConfigChecker.h"

#include "KestraLib/Exception.h"
#include "media/base64.h"
#include "net/MyLockedSocket.h"
#include "net/SocketHelpers.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "platform/tick.h"
#include "platform/xml_depth.h"

#include <poll.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>

using KestraLib::CConfigCheckResult;

namespace VerifyElmo {

namespace {

constexpr char kRevision[] = "$Rev: 2410 $";
constexpr char kSource[] = "CameraConfigChecker";
constexpr int kReadToEndLimit = 1048576;
// Bodies nested deeper than this are refused before they reach the parser.
constexpr std::size_t kMaxXmlDepth = 64;

std::wstring Wide(const std::string& bytes) { return platform::Utf8ToWide(bytes); }
std::string Bytes(const std::wstring& text) { return SocketWideToNarrow(text); }

// Strips blanks only, not tabs or line ends: " On " becomes "On", and a text of blanks becomes
// empty, which RunCheck treats as no value.
std::wstring Trim(const std::wstring& text) {
  const std::size_t from = text.find_first_not_of(L' ');
  if (from == std::wstring::npos) return std::wstring();
  return text.substr(from, text.find_last_not_of(L' ') - from + 1);
}

// Folds the ASCII letters alone, so the result does not depend on the locale.
std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  return text;
}

// The parameter-list connection: the answer's header, then its body (Content-Length bytes,
// or up to the peer's end within 1 MB), on the socket's receive thread.
class CParameterListSocket : public CMyLockedSocket {
 public:
  explicit CParameterListSocket(KestraLib::ILogWriter* debug) : m_debug(debug) {}
  // Closes here and not just in the base class, because OnReceive fills m_body and m_body is gone
  // once this destructor has finished.
  ~CParameterListSocket() override { Close(); }

  // A step that fails returns without marking the response ready; RequestParameterList then
  // reports the result of its wait instead of a status.
  void OnReceive(int) override {
    if (m_bResponseReady) return;
    if (!ReadHttpResponseHeader()) return;
    const std::string length = GetHeader("content-length");
    if (!length.empty()) {
      if (m_debug) m_debug->Write(L"strLength:[" + Wide(length) + L"]");
      const std::int64_t count = ParsePeerLength(length);
      if (!IsAcceptablePeerLength(count)) {
        SetError(1, -4);
        return;
      }
      // A Content-Length of 0 needs no receive and yields an empty body.
      if (count > 0 && !Receive(count)) return;
      std::lock_guard<std::recursive_mutex> lock(m_bufferLock);
      // The buffer may hold more than was announced: with 10 bytes in it and a Content-Length of
      // 2, the body takes 2.
      m_body.assign(m_pBuffer.load(), static_cast<std::size_t>(std::min<std::int64_t>(m_nDataLength, count)));
    } else {
      if (!ReadToEnd()) return;
      std::lock_guard<std::recursive_mutex> lock(m_bufferLock);
      m_body.assign(m_pBuffer.load(), static_cast<std::size_t>(m_nDataLength.load()));
      // A body without a length that starts with "[" counts as a 200 whatever status its header
      // gave.
      if (!m_body.empty() && m_body[0] == '[') m_nStatusCode = 200;
    }
    // Body and flag must be in place before the response is marked ready, since the waiting thread
    // reads them as soon as it sees that.
    m_bBodyRead = true;
    SetResponseReady(1);
  }

  std::string m_body;
  bool m_bBodyRead = false;

 private:
  // Up to the peer's end, 1 MB at most; false on a stop, the closing socket or the time-out.
  bool ReadToEnd() {
    // Grown to the full limit at once, so that the loop can receive straight into the buffer; the
    // size passed to Recv shrinks as the buffer fills.
    if (!GrowReceiveBuffer(kReadToEndLimit)) return false;
    std::uint64_t deadline = platform::GetTickCount64() + m_nTimeout;
    while (m_nDataLength < kReadToEndLimit) {
      const int n = Recv(m_pBuffer + m_nDataLength, kReadToEndLimit - m_nDataLength, 0);
      if (n > 0) {
        m_nDataLength += n;
        // Each arrival renews the deadline, so the time-out limits the silence between two pieces
        // and not the whole transfer.
        deadline = platform::GetTickCount64() + m_nTimeout;
        continue;
      }
      // The peer's end completes the body, unless this side has closed the socket.
      if (n == 0) return !m_bClosed;
      if (m_bStopRequested || m_bClosing || m_bClosed) return false;
      if (platform::WSAGetLastError() != platform::WSAEWOULDBLOCK) return false;
      if (platform::GetTickCount64() > deadline) {
        // Judge counts 258 as failed communication.
        SetError(1, 258);
        return false;
      }
      // The test above is strict, so waking exactly at the deadline would not yet count as a
      // time-out; one tick later does.
      m_waits.WaitSocket(m_hSocket.load(), POLLIN, deadline + 1);
    }
    // A body that reaches the limit is cut there and still counts as read.
    return true;
  }

  KestraLib::ILogWriter* m_debug;
};

// Windows Sockets for the span of one check.
struct CSocketsStarted {
  CSocketsStarted() { platform::WSAStartup(0x0202, nullptr); }
  ~CSocketsStarted() { platform::WSACleanup(); }
};

}  // namespace

CCameraConfigChecker::CCameraConfigChecker() = default;

// Runs while m_configs still exists, so a debug writer given to Initialize must outlive the
// checker.
CCameraConfigChecker::~CCameraConfigChecker() { Debug(L"~CCameraConfigChecker"); }

void CCameraConfigChecker::Debug(const std::wstring& line) const { checker::WriteDebug(m_configs.get(), line); }

void CCameraConfigChecker::Info(const std::wstring& line) const { checker::WriteInfo(m_configs.get(), line); }

// The image and event configurations are not kept.
void CCameraConfigChecker::Initialize(const KestraLib::ParameterMap& settings, const KestraLib::CKeyValueList& camera,
                                      const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                                      const KestraLib::CImageConfig&, const KestraLib::CAudioConfig& audio,
                                      const KestraLib::CKeyValueList& controller,
                                      const KestraLib::CAudioOutConfig& audioOut, const KestraLib::CEventMotionConfig&,
                                      const LogSettings& log) {
  if (m_configs) throw KestraLib::CException_LogicError(kRevision, kSource, 331, L"重複初期化");
  auto configs = checker::CCheckerConfigs::Make(camera, network, motion, audio, controller, audioOut, log);
  // Scales the configured time-out by 1000, so 1 becomes 1000.
  ModuleSocketTimeout = configs->network.GetTimeout() * 1000;
  m_settings = settings;
  // Assigned last: if copying the settings throws, the checker still counts as uninitialised and
  // Initialize can be called again.
  m_configs = std::move(configs);
  Debug(L"Initialize");
}

void CCameraConfigChecker::Check(CConfigCheckResult& holder) {
  // Declared before the run, so the cleanup follows the closing of the run's sockets, also when
  // RunCheck throws.
  const CSocketsStarted sockets;
  RunCheck(holder);
}

void CCameraConfigChecker::RunCheck(CConfigCheckResult& holder) {
  // Thrown before the holder is touched, so the caller's earlier result survives.
  if (!m_configs) throw KestraLib::CException_LogicError(kRevision, kSource, 520, L"未初期化");
  // A repeated check must not inherit judgements or list entries from the one before.
  m_communication = m_access = m_model = 0;
  m_list.clear();
  holder.Reset();

  // When Judge stops the run it has already filled the holder, so a plain return is enough here
  // and below.
  if (!Judge(RequestParameterList(true, nullptr).code, holder)) return;
  const CAnswer list = RequestParameterList(false, nullptr);
  if (!Judge(list.code, holder)) return;
  // Without an "api" setting the code is -2 and the body is empty. The run goes on with an empty
  // list, so a MachineName that names a list entry ends as model 2.
  ReadAnswer(list.body);

  std::wstring value;
  const FetchOutcome machine = Fetch(L"MachineName", value, holder);
  if (machine == kNotInList) {
    holder = CConfigCheckResult::Make(m_communication, m_access, 2);
    return;
  }
  if (machine == kStopped) return;
  // With no MachineName setting, or an empty value, nothing is compared and m_model stays 0.
  if (machine == kFetched && !value.empty()) {
    const auto expected = m_settings.find(L"model");
    // A missing "model" setting is compared as an empty text, so a value from the camera then
    // gives 2.
    m_model = Compare(L"MachineName", value, expected == m_settings.end() ? std::wstring() : expected->second);
    holder = CConfigCheckResult::Make(m_communication, m_access, m_model);
    if (m_model != 1) return;
  }
  // Called for what they add to m_list: a setting that starts with "/" sends its own request. With
  // controlAPI "/ctrl" answering <c><v>on</v></c>, the Control setting "c/v" is then found as
  // "on", so this must come before the Control lookup.
  for (const wchar_t* name : {L"AudioEnableApi", L"AudioDuplexMode", L"controlAPI"}) Fetch(name, value, holder);
  // Stays 0 when the camera gives no value to compare.
  int control = 0;
  if (Fetch(L"Control", value, holder) == kFetched && !value.empty()) {
    const auto expected = m_settings.find(L"ControlValue");
    control = Compare(L"Control", value, expected == m_settings.end() ? std::wstring() : expected->second);
  }
  // The three middle values are fixed at 1 for a run that gets this far; the early results leave
  // them 0.
  holder = CConfigCheckResult::Make(m_communication, m_access, m_model, 1, 1, 1, control);
}

// Returns one code from several ranges: an HTTP status, 2 for a passed access check, 1 for a
// failed connection, a negative code, or the error of the wait. A given path takes precedence over
// the "checkAPI" and "api" settings. Every call opens its own connection.
CCameraConfigChecker::CAnswer CCameraConfigChecker::RequestParameterList(bool accessCheck, const std::wstring* path) {
  std::wstring target;
  if (path != nullptr) {
    target = *path;
  } else {
    const auto it = m_settings.find(accessCheck ? L"checkAPI" : L"api");
    // Nothing is sent without the setting. Both codes let the run go on, and -3 leaves the access
    // judgement at 0.
    if (it == m_settings.end()) return {accessCheck ? -3 : -2, {}};
    target = it->second;
  }
  const KestraLib::CNetworkConfig& network = m_configs->network;
  const std::string server = Bytes(network.GetServer());
  const int port = network.GetPort();
  CParameterListSocket socket(m_configs->debugLog);
  // Judge treats this 1 as it treats a 401: communication 1, access 2.
  if (!socket.Create(1, 6, 0) || !socket.Connect(server, port)) return {1, {}};

  const std::string user = Bytes(network.GetUser());
  const std::string credentials = user + ":" + Bytes(network.GetPassword());
  const std::string base64 = Base64Encode(reinterpret_cast<const std::uint8_t*>(credentials.data()), credentials.size());
  const std::string head = "GET " + Bytes(target) + " HTTP/1.1\r\nHost: " + server + ":" + std::to_string(port) +
                           "\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n"
                           "Authorization: Basic ";
  const std::string request = head + base64 + "\r\n\r\n";
  // The trace keeps the request's form but never its credentials.
  Debug(L"strRequest:[" + Wide(head + "********\r\n\r\n") + L"]");
  // Cleared before sending, because the answer may arrive on the receive thread as soon as the
  // request is out.
  socket.SetResponseReady(0);
  socket.ClearBuffer();
  socket.SendViaProxy(request.data(), static_cast<int>(request.size()), 0);
  const int wait = socket.WaitForResponse();
  // A wait that ends with 0 although no response is ready becomes -1, so that it is still judged
  // as a failure.
  if (!socket.m_bResponseReady) return {wait != 0 ? wait : -1, {}};
  const int status = socket.m_nStatusCode;
  if (status == 200) {
    // The 2 tells Judge that access was granted; a plain 200 would set the communication alone.
    if (accessCheck) return {2, {}};
    return {200, socket.m_bBodyRead ? socket.m_body : std::string()};
  }
  // Any other answer: its status (a 401 judges the access, a 404 the model).
  return {status, {}};
}

// Changes just the members a code speaks about, so judgements build up over the requests: 2 and
// then 200 leave communication 1, access 1, model 0. The holder is written only when the run must
// stop.
bool CCameraConfigChecker::Judge(int code, CConfigCheckResult& holder) {
  Info(L"nResponseCode:[" + std::to_wstring(code) + L"]");
  bool goesOn = true;
  switch (code) {
    case 200: m_communication = 1; break;
    case 2: m_communication = 1; m_access = 1; break;
    case -2: break;
    case -3: m_communication = 1; m_access = 0; break;
    case 1:
    case 401: m_communication = 1; m_access = 2; goesOn = false; break;
    case 404: m_communication = 1; m_model = 2; goesOn = false; break;
    case -1:
    case 258:
    case 454:
    case 10035:
    case 10054:
    case 10060: m_communication = 2; goesOn = false; break;
    // Other codes show that something answered: a 500 to the access check gives 1, 0, 0 and ends
    // the run.
    default: m_communication = 1; goesOn = false; break;
  }
  if (!goesOn) holder = CConfigCheckResult::Make(m_communication, m_access, m_model);
  return goesOn;
}

// Resolves a setting's name in two steps: m_settings gives the key, and the key is either a
// request path or an entry of m_list.
CCameraConfigChecker::FetchOutcome CCameraConfigChecker::Fetch(const std::wstring& name, std::wstring& value,
                                                                CConfigCheckResult& holder) {
  value.clear();
  const auto it = m_settings.find(name);
  if (it == m_settings.end()) {
    Info(L"can not find param [" + name + L"] in the xml.");
    return kNotSet;
  }
  if (it->second.empty()) {
    Info(name + L" is empty.");
    return kNotSet;
  }
  const std::wstring key = it->second;
  // The leading "/" alone separates a request path from an element path such as "config/machine".
  if (key[0] == L'/') {
    const CAnswer answer = RequestParameterList(false, &key);
    if (!Judge(answer.code, holder)) return kStopped;
    ReadAnswer(answer.body);
    // The value stays empty here; the answer has only extended m_list for later lookups.
    return kFetched;
  }
  // The list is keyed by the setting's value, so the log line below shows the path and not the
  // setting's name.
  const auto found = m_list.find(key);
  if (found == m_list.end()) {
    Info(key + L" is empty.");
    return kNotInList;
  }
  value = Trim(found->second);
  return kFetched;
}

// Gives 1 for a match and 2 for a difference, ignoring ASCII case: "abc-100" matches "ABC-100".
int CCameraConfigChecker::Compare(const std::wstring& name, const std::wstring& camera, const std::wstring& expected) {
  if (Upper(camera) == Upper(expected)) return 1;
  Info(name + L":[" + camera + L"]");
  return 2;
}

void CCameraConfigChecker::ReadAnswer(const std::string& body) {
  Debug(L"config body:[" + Wide(body) + L"]");
  // Adds to m_list, so entries of earlier answers remain unless the same path is found again.
  ReadAnswerInto(body, m_settings, m_list);
}

void CCameraConfigChecker::ReadAnswerInto(const std::string& body, const std::map<std::wstring, std::wstring>& settings,
                                          std::map<std::wstring, std::wstring>& list) {
  // XML 1.0 does not allow the character 0x0B, so its presence marks a packet.
  const std::size_t mark = body.find('\x0b');
  if (mark == std::string::npos) {
    // Tries every setting's value as a path, including those that are none; a value that names no
    // element adds nothing.
    for (const auto& setting : settings) {
      std::wstring text;
      if (!setting.second.empty() && FindXmlPath(body, setting.second, text)) list[setting.second] = text;
    }
    return;
  }
  // A packet whose only mark is its last byte has nothing to store.
  if (mark + 1 >= body.size()) return;
  // The longest text, "0xff", needs five characters with its terminator.
  char hex[8];
  // Without the unsigned cast a byte such as 0xff could be sign-extended and print more digits
  // than the buffer holds.
  const unsigned value = static_cast<unsigned char>(body[mark + 1]);
  // Zero is stored as "0" and not "0x0", so an expected value must be written that way.
  if (value == 0)
    std::snprintf(hex, sizeof hex, "0");
  else
    std::snprintf(hex, sizeof hex, "0x%x", value);
  list[L"servermode_packet"] = Wide(hex);
}

bool CCameraConfigChecker::FindXmlPath(const std::string& body, const std::wstring& path, std::wstring& text) {
  if (body.empty() || platform::XmlElementDepth(body, kMaxXmlDepth) > kMaxXmlDepth) return false;
  pugi::xml_document document;
  // No document type is read and no entity of one is expanded.
  if (!document.load_buffer(body.data(), body.size(), pugi::parse_default & ~pugi::parse_doctype)) return false;
  // The search starts above the root element, which is why a path has to begin with the root's
  // name.
  pugi::xml_node node = document;
  const std::string names = Bytes(path);
  std::size_t from = 0;
  // For "r/x/y" the names start at 0, 2 and 4; the last ends at 5, from becomes 6 and the loop
  // stops.
  while (from <= names.size()) {
    std::size_t to = names.find('/', from);
    if (to == std::string::npos) to = names.size();
    const std::string name = names.substr(from, to - from);
    // Empty names are skipped, so leading, trailing and doubled slashes have no effect.
    if (!name.empty()) {
      // Takes the first child of that name; later siblings of the same name are not tried.
      node = node.child(name.c_str());
      if (!node) return false;
    }
    from = to + 1;
  }
  // A path without any name, such as "/", never leaves the document and finds nothing.
  if (node == document) return false;
  // An element without text of its own still counts as found, with an empty text.
  text = Wide(node.child_value());
  return true;
}

}  // namespace VerifyElmo
