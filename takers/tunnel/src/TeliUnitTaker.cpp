/*
 * Pulls live video and audio from a camera over HTTP and hands each unit to the caller's
 * callbacks, stamped in PC time. CBinaryTakerLive keeps the configuration and starts a
 * CRtpMotionAudioThread, which runs a separate CRtpOverHttpThread, with its own connection, for
 * video and for audio. A stream thread opens its connection, reads units in a loop and closes,
 * with its state in Impl. Both stream threads share one error slot in their owner, so the one that
 * closes later reports the first failure. SetKeyValues must precede Start, because it creates the
 * threads that Start runs.
 */
#include "tunnel/TeliUnitTaker.h"

#include "KestraLib/Exception.h"
#include "KestraLib/TimeStamp.h"
#include "media/base64.h"
#include "media/h264.h"
#include "net/ExceptionParse.h"
#include "net/HttpGet.h"
#include "net/SocketHelpers.h"
#include "net/TeliFrameUnit.h"
#include "platform/tick.h"
#include "rtsp/RtspMotionAudioThread.h"

#include <sys/socket.h>
#include <strings.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace teli2 {
namespace {

// Close puts these three into the exceptions it reports. They are plain constants, so moving code
// does not change what is reported.
constexpr char kThreadSource[] = "RtpOverHttpThread";
constexpr char kThreadRevision[] = "$Rev: 3506 $";
constexpr int kThreadLine = 814;
constexpr char kTakerSource[] = "BinaryTakerLive";
constexpr char kTakerRevision[] = "$Rev: 2584 $";
constexpr int kLineMotionAudio = 93, kLineMotion = 65, kLineAudio = 65, kLineImage = 126, kLineCheck = 119;
constexpr int kWouldBlock = 10035;

std::string Narrow(const std::wstring& text) { return KestraLib::WideToNarrow(text); }

double PcNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() / 1000.0;
}

// Reads decimal digits from the given position and stops at the first other character; no digit
// gives 0. The bound on value is tested before each multiplication, so the largest result is
// 999999999, which still fits an int.
int LeadingNumber(const std::string& text, std::size_t at) {
  int value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value < 100000000) value = value * 10 + (text[at++] - '0');
  return value;
}

}  // namespace

// Bit mask handed to ReadUnit to say which unit types are wanted.
std::uint32_t StoredUnitTypes() {
  return TeliUnitTypeBit(1) | TeliUnitTypeBit(2) | TeliUnitTypeBit(3) |
         TeliUnitTypeBit(5);
}

// Turns a camera time in seconds into PC time by keeping the offset seen at the first call. If the
// first unit has camera time 100.0 at PC time 5000.0, a unit at 102.5 maps to 5002.5. The separate
// reference pair serves only the drift check.
double CCameraClock::Map(double x, std::uint32_t tick, double pcNow, bool* drifted) {
  *drifted = false;
  if (!m_bAnchored) {
    m_bAnchored = true;
    m_dCameraBase = x;
    m_dPcBase = pcNow;
    m_nReferenceTick = tick;
    m_dReferenceCamera = x;
  }
  // Unsigned subtraction gives the right elapsed milliseconds even when the 32-bit tick has
  // wrapped round to zero in between.
  const std::uint32_t elapsed = tick - m_nReferenceTick;
  // Drift is the PC's elapsed time minus the camera's, in milliseconds. With 40000 ms passed on
  // the PC and 5 s on the camera it is 35000, beyond the 30000 limit; a camera running ahead
  // counts the same way.
  const double drift = std::trunc(double(elapsed) - (x - m_dReferenceCamera) * 1000.0);
  if (std::fabs(drift) > 30000.0) *drifted = true;
  // After more than three hours the reference moves forward, so slow clock skew does not add up to
  // a false alarm. The base pair stays as it was, so the mapped times do not jump here.
  if (elapsed > 10800000u) {
    m_nReferenceTick = tick;
    m_dReferenceCamera = x;
  }
  return x - m_dCameraBase + m_dPcBase;
}

// Cuts out the value between start and end, then reads the width at its front and the height after
// split. With "size=", "x" and ";", the text "size=1920x1080;" gives 1920 and 1080. The outputs
// stay untouched if start is missing, but are written even when a zero in them makes the result
// false.
bool ParseResolution(const std::string& text, const std::string& start, const std::string& split,
                     const std::string& end, int* width, int* height) {
  const std::size_t from = text.find(start);
  if (from == std::string::npos) return false;
  const std::size_t valueAt = from + start.size();
  // A missing end marker yields npos, which the minimum turns into the end of the text.
  const std::size_t valueEnd = std::min(text.find(end, valueAt), text.size());
  const std::string value = text.substr(valueAt, valueEnd - valueAt);
  *width = LeadingNumber(value, 0);
  const std::size_t splitAt = value.find(split);
  *height = splitAt == std::string::npos ? 0 : LeadingNumber(value, splitAt + split.size());
  return *width >= 1 && *height >= 1;
}

// Clears the audio mark on success, so a caller that wants audio must set it after this call.
bool CRtpOverHttpThread::CRtpOverHttpSocket::CreateWithBuffer(int bufferSize, int type, int protocol, int localPort) {
  if (!CreateWithReceiveBuffer(bufferSize, type, protocol, localPort)) return false;
  m_bAudio = 0;
  return true;
}

// --- the stream thread's state ------------------------------------------------------------------

struct CRtpOverHttpThread::Impl {
  Impl(CRtpOverHttpThread& thread_, CRtpMotionAudioThread* owner_, const KestraLib::CNetworkConfig& network_,
       const KestraLib::CMotionConfig& motion_, KestraLib::IMotionThreadCallback* motionCallback_,
       const KestraLib::CAudioConfig& audio_, KestraLib::IAudioThreadCallback* audioCallback_, bool restart_)
      : thread(thread_), owner(owner_), network(network_), motion(motion_), motionCallback(motionCallback_),
        audio(audio_), audioCallback(audioCallback_), restart(restart_) {}

  // The callback that is set decides the medium: Make passes one of the two and leaves the other
  // null.
  bool Video() const { return motionCallback != nullptr; }
  KestraLib::INetworkThreadCallback* Callback() const {
    return motionCallback != nullptr ? static_cast<KestraLib::INetworkThreadCallback*>(motionCallback) : audioCallback;
  }
  // A missing key and an empty value look the same to callers, which take both as "not
  // configured".
  std::string Option(const wchar_t* key) const {
    const auto found = options.find(key);
    return found == options.end() ? std::string() : Narrow(found->second);
  }
  // An empty reason keeps the one already stored. A non-zero code is what ends the read loop and
  // makes Close report a failure.
  void SetError(int type, int code, const std::string& reason = {}) {
    errorType = type;
    errorCode = code;
    if (!reason.empty()) this->reason = reason;
  }

  void Open();
  bool QueryResolution();
  void ReadAndDeliver();
  bool CheckSprop(const std::uint8_t* unit, int length);
  void Close();
  std::string StreamRequest() const;

  CRtpOverHttpThread& thread;
  // Guards replacing or freeing the socket against RequestStop, which runs on other threads. The
  // stream thread reads the pointer without it, since no other thread changes the pointer.
  std::mutex socketLock;
  CRtpMotionAudioThread* owner;
  KestraLib::CNetworkConfig network;
  KestraLib::CMotionConfig motion;
  KestraLib::IMotionThreadCallback* motionCallback;
  KestraLib::CAudioConfig audio;
  KestraLib::IAudioThreadCallback* audioCallback;
  OptionMap options;
  int errorType = 0, errorCode = 0;
  std::string reason;
  int bufferSize = 1048576;
  // Minimum pause in milliseconds between two deliveries; zero or less turns pacing off.
  int interval = 0;
  // Tick of the last delivery, where 0 means nothing has been delivered in this run.
  std::uint64_t lastDelivery = 0;
  std::unique_ptr<CRtpOverHttpSocket> socket;
  int width = 0, height = 0;
  // Parameter sets of the first video unit in this run; later video units must carry the same
  // text.
  std::string sprop;
  std::string stopPath;
  // Set when the thread takes the place of an earlier one; OnAfterThreadStart is then left out.
  bool restart;
  bool workEntered = false;
};

// Builds the whole request from the options. With object "/live" and OtherParam "ch=1", a GET asks
// for "/live?ch=1", while a POST asks for "/live" and sends "ch=1" as its body.
std::string CRtpOverHttpThread::Impl::StreamRequest() const {
  const std::string method = Option(L"type");
  const std::string path = Video() ? Option(L"object") : Option(L"obj_audio");
  const std::string query = Option(L"OtherParam");
  // An empty type counts as GET and case is ignored; any other value selects POST.
  const bool get = method.empty() || strcasecmp(method.c_str(), "GET") == 0;
  std::string request;
  if (!get)
    request = "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(query.size()) + "\r\n";
  else if (!query.empty())
    request = "GET " + path + "?" + query + " HTTP/1.1\r\n";
  else
    request = "GET " + path + " HTTP/1.1\r\n";
  const std::string credentials = Narrow(network.GetUser()) + ":" + Narrow(network.GetPassword());
  request += "Accept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n";
  request += "Authorization: Basic " +
             Base64Encode(reinterpret_cast<const std::uint8_t*>(credentials.data()), credentials.size()) + "\r\n";
  request += "Host: " + Narrow(network.GetServer()) + "\r\n\r\n";
  if (!get) request += query + "\r\n";
  return request;
}

// Asks the camera for the picture size. Missing options or an unreadable answer return false
// without setting an error, which leaves Open to supply one; transport and HTTP failures set their
// own.
bool CRtpOverHttpThread::Impl::QueryResolution() {
  const std::string path = Option(L"obj_getwidth"), start = Option(L"getwidth_key_start"),
                    split = Option(L"getwidth_key_split"), end = Option(L"getwidth_key_end");
  if (path.empty() || start.empty() || split.empty() || end.empty()) return false;
  const CHttpGetAnswer answer = SendHttpGet(network, path, true);
  if (answer.status == 0) {
    SetError(1, answer.errorCode != 0 ? answer.errorCode : -1);
    return false;
  }
  if (answer.status != 200) {
    SetError(2, answer.status);
    return false;
  }
  return ParseResolution(answer.body, start, split, end, &width, &height);
}

// Prepares one run: video first needs a resolution, then the socket is created, connected and
// given the stream request. On failure an error is set and no socket remains, so ThreadMain skips
// the read loop and goes on to Close.
void CRtpOverHttpThread::Impl::Open() {
  stopPath = Option(L"obj_stop");
  bufferSize = network.GetBufSize() > 0 ? network.GetBufSize() : 1048576;
  interval = network.GetRecvIntervalTime();
  if (Video() && !QueryResolution()) {
    if (errorCode == 0) SetError(2, 16, "No Resolution Parameter");
    return;
  }
  auto made = std::make_unique<CRtpOverHttpSocket>();
  CRtpOverHttpSocket& s = *made;
  {
    // The socket is published before the connect, so RequestStop can interrupt the waits that
    // follow. The reference s stays valid, as moving the pointer does not move the object.
    std::lock_guard<std::mutex> hold(socketLock);
    socket = std::move(made);
    // Covers a stop that came before the socket was published. RequestStop raises the stop request
    // first and takes the lock second, so either it finds the socket or this test sees the
    // request.
    if (thread.IsRequiredStop()) {
      s.SetReadAbort(1);
      s.SetStopRequested(1);
    }
  }
  // Copies the error out of the socket before freeing it, because s dangles after the reset. The
  // fallback of type 1 and code -1 makes sure a failure never looks like success.
  const auto fail = [&] {
    SetError(s.m_nErrorType != 0 ? s.m_nErrorType.load() : 1, s.m_nErrorCode != 0 ? s.m_nErrorCode.load() : -1);
    std::lock_guard<std::mutex> hold(socketLock);
    socket.reset();
  };
  if (!s.CreateWithBuffer(bufferSize, 1, 6, 0)) return fail();
  // Has to follow CreateWithBuffer, which clears the mark.
  if (!Video()) s.m_bAudio = 1;
  if (!s.Connect(Narrow(network.GetServer()), network.GetPort())) return fail();
  s.SetResponseReady(0);
  const std::string request = StreamRequest();
  // A partial send counts as a failure, too.
  if (s.Send(request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size())) return fail();
  s.WaitForResponse();
  // Status 0 means no usable response arrived, so the socket's own error is reported. Any other
  // status except 200 is reported as type 2 with the server's reason text.
  if (s.m_nStatusCode == 0) return fail();
  if (s.m_nStatusCode != 200) {
    SetError(2, s.m_nStatusCode, s.m_strReason);
    std::lock_guard<std::mutex> hold(socketLock);
    socket.reset();
  }
}

// Each unit of the video type must yield parameter sets. The first text is stored and announced
// through a new motion configuration; after that the result is true only for an identical text.
bool CRtpOverHttpThread::Impl::CheckSprop(const std::uint8_t* unit, int length) {
  std::string text;
  if (!BuildSpropFromAccessUnit(unit, static_cast<std::size_t>(length), text)) return false;
  if (!sprop.empty()) return text == sprop;
  sprop = text;
  std::map<std::wstring, std::wstring> parameters;
  // The new configuration keeps the old decode parameters, takes the queried size and adds or
  // overwrites the parameter sets. The callback gets it before the unit that brought it.
  const KestraLib::CMotionConfig sized(motion, width, height);
  sized.GetDecodeParams(parameters, L"");
  parameters[L"sprop-parameter-sets"] = KestraLib::NarrowToWide(text);
  motion = KestraLib::CMotionConfig(sized, parameters);
  motionCallback->OnAfterChangeMotionConfig(motion);
  return true;
}

// Handles at most one unit per call: waits out the interval, reads, checks and delivers. Errors
// are only recorded here; ThreadMain's loop sees the code and stops.
void CRtpOverHttpThread::Impl::ReadAndDeliver() {
  if (lastDelivery != 0 && interval > 0) {
    // With an interval of 40 and 15 ms gone since the last delivery, this waits the remaining 25
    // ms, or less if a stop comes.
    const std::uint64_t since = platform::GetTickCount64() - lastDelivery;
    if (since < static_cast<std::uint64_t>(interval))
      thread.WaitStopOrTimeout(static_cast<KestraLib::DWORD>(static_cast<std::uint64_t>(interval) - since));
    if (thread.IsRequiredStop()) return;
  }
  CRtpOverHttpSocket& s = *socket;
  int length = 0;
  std::uint8_t header[TeliUnitHeader::kSize] = {};
  std::unique_ptr<std::uint8_t[]> payload = s.ReadUnit(length, StoredUnitTypes(), s.m_bAudio != 0, header);
  if (payload) {
    const int type = TeliUnitHeader::UnitType(header);
    bool drifted = false;
    const double time = s.m_clock.Map(TeliUnitHeader::CameraTime(header),
                                      static_cast<std::uint32_t>(platform::GetTickCount64()), PcNow(), &drifted);
    if (drifted) {
      SetError(2, 15);
      return;
    }
    // Runs before OnEnterWork and the delivery, so a unit with missing or changed parameter sets
    // never reaches the callback.
    if (Video() && type == TeliUnitHeader::kVideoType && !CheckSprop(payload.get(), length)) {
      SetError(2, 16, "Change sprop-parameter or No sprop-parameter");
      return;
    }
    KestraLib::INetworkThreadCallback* callback = Callback();
    // Announced once per run, when the first accepted unit is about to be delivered, not when the
    // connection opens.
    if (!workEntered) {
      workEntered = true;
      callback->OnEnterWork(KestraLib::CTimeStamp());
    }
    // Splits the time into whole seconds and milliseconds: 12.25 becomes 12 and 250.
    const double whole = std::floor(time);
    const KestraLib::CTimeStamp stamp(static_cast<std::int64_t>(whole), static_cast<int>((time - whole) * 1000.0));
    // release() gives up the buffer here, so from this point the block is responsible for it.
    auto binary = std::make_unique<KestraLib::CBinary>(
        KestraLib::CBinaryBlockAlloc::Create(payload.release(), static_cast<std::uint32_t>(length), stamp));
    if (Video())
      motionCallback->OnAfterTakeMotionBinary(std::move(binary));
    else
      audioCallback->OnAfterTakeAudioBinary(std::move(binary));
    // Taken after the callback returns, so the interval starts at the end of its work. A tick of 0
    // is stored as 1, because 0 means "none yet".
    lastDelivery = platform::GetTickCount64();
    if (lastDelivery == 0) lastDelivery = 1;
    return;
  }
  const int type = s.m_nErrorType, code = s.m_nErrorCode;
  if (type == 0 && code == 0) return;  // a stop, or a stored unit without payload
  // Type 1 with code 258 is reported as kWouldBlock. Other codes pass unchanged, with a missing
  // type filled in as 1.
  if (type == 1 && code == 258)
    SetError(1, kWouldBlock);
  else
    SetError(type != 0 ? type : 1, code);
}

// Ends a run after a stop as well as after a failure, including one in Open. It sends the stop
// request if one is configured, settles which error counts and makes the closing callbacks.
void CRtpOverHttpThread::Impl::Close() {
  if (!stopPath.empty()) SendHttpGet(network, stopPath, false);
  int sharedType = 0, sharedCode = 0;
  // An error already held by the owner replaces this thread's own, even if this one had none. If
  // video failed with type 2 and code 15, audio closing later reports the same pair. Otherwise
  // this thread offers its error for the other to find.
  if (owner != nullptr && owner->TakeSharedError(&sharedType, &sharedCode)) {
    errorType = sharedType;
    errorCode = sharedCode;
  } else if (owner != nullptr && errorCode != 0) {
    owner->OfferSharedError(errorType, errorCode);
  }
  const KestraLib::CTimeStamp now;
  KestraLib::INetworkThreadCallback* callback = Callback();
  if (errorCode != 0) {
    // The exception lives only until the end of this block, so the pointer given to the callback
    // is valid just during the call.
    const std::unique_ptr<KestraLib::CException> error = CExceptionParse::CreateException(
        errorType, errorCode, KestraLib::NarrowToWide(reason), kThreadSource, kThreadRevision, kThreadLine);
    callback->OnBeforeThreadStop(now, error.get());
  } else {
    callback->OnEnterCleanup(now);
    // A stop caused by disabling the medium ends with OnEnterDisable instead of
    // OnBeforeThreadStop.
    if (thread.m_bDisabled)
      callback->OnEnterDisable(now);
    else
      callback->OnBeforeThreadStop(now, nullptr);
  }
  std::lock_guard<std::mutex> hold(socketLock);
  socket.reset();
}

// --- the stream thread ------------------------------------------------------------------------

CRtpOverHttpThread::CRtpOverHttpThread(CRtpMotionAudioThread* owner, const KestraLib::CNetworkConfig& network,
                                       const KestraLib::CMotionConfig& motion,
                                       KestraLib::IMotionThreadCallback* motionCallback,
                                       const KestraLib::CAudioConfig& audio,
                                       KestraLib::IAudioThreadCallback* audioCallback, bool restart)
    : m_impl(std::make_unique<Impl>(*this, owner, network, motion, motionCallback, audio, audioCallback, restart)) {}

// The thread must be finished before m_impl is destroyed, since ThreadMain works on it throughout.
CRtpOverHttpThread::~CRtpOverHttpThread() { StopAndJoin(); }

// Call this before Start: the running thread reads the options without a lock.
void CRtpOverHttpThread::SetKeyValues(const OptionMap& options) { m_impl->options = options; }

std::string CRtpOverHttpThread::BuildStreamRequest() const { return m_impl->StreamRequest(); }

// Raises the stop request before looking at the socket; the check in Open depends on this order.
// Aborting the socket ends a blocked read that would not notice the request by itself.
void CRtpOverHttpThread::RequestStop() {
  KestraLib::CWorkerThread::RequestStop();
  std::lock_guard<std::mutex> hold(m_impl->socketLock);
  if (m_impl->socket) {
    m_impl->socket->SetReadAbort(1);
    m_impl->socket->SetStopRequested(1);
  }
}

void CRtpOverHttpThread::ThreadMain() {
  m_bEnded = 0;
  Impl& impl = *m_impl;
  try {
    // Clears what an earlier run left behind; an old error code would keep the loop from starting.
    impl.errorType = impl.errorCode = 0;
    impl.reason.clear();
    impl.sprop.clear();
    impl.workEntered = false;
    impl.lastDelivery = 0;
    const KestraLib::CTimeStamp start;
    KestraLib::INetworkThreadCallback* callback = impl.Callback();
    if (!impl.restart) callback->OnAfterThreadStart(start);
    callback->OnEnterEnable(start);
    callback->OnEnterConnect(start);
    // Set before Open, so whoever waits in Start is released once the entry callbacks have run,
    // without waiting for the network.
    m_bStarted = 1;
    impl.Open();
    while (!IsRequiredStop() && impl.socket && impl.errorCode == 0) impl.ReadAndDeliver();
    impl.Close();
    m_bStarted = 1;
  } catch (const std::exception& caught) {
    // An unexpected failure ends the run with its one report.
    {
      std::lock_guard<std::mutex> hold(impl.socketLock);
      impl.socket.reset();
    }
    m_bStarted = 1;
    m_bFailed = 1;
    impl.Callback()->OnBeforeThreadStop(KestraLib::CTimeStamp(), &caught);
  }
  m_bEnded = 1;
}

// --- the acquisition --------------------------------------------------------------------------

CRtpMotionAudioThread::CRtpMotionAudioThread(const KestraLib::CNetworkConfig& network,
                                             const KestraLib::CMotionConfig& motion,
                                             KestraLib::IMotionThreadCallback* motionCallback,
                                             const KestraLib::CAudioConfig& audio,
                                             KestraLib::IAudioThreadCallback* audioCallback, bool motionEnabled,
                                             bool audioEnabled)
    : m_network(network), m_motion(motion), m_pMotionCallback(motionCallback), m_audio(audio),
      m_pAudioCallback(audioCallback), m_bMotionEnabled(motionEnabled), m_bAudioEnabled(audioEnabled) {}

// Destroys the stream threads first, which joins them, because they reach back into this object
// for the shared error.
CRtpMotionAudioThread::~CRtpMotionAudioThread() {
  m_pVideo.reset();
  m_pAudio.reset();
}

// Reads the slot without emptying it, so both threads can get the same error; Replace is what
// clears it. Zero means no error is held.
bool CRtpMotionAudioThread::TakeSharedError(int* type, int* code) const {
  const std::uint64_t held = m_sharedError.load();
  if (held == 0) return false;
  *type = static_cast<int>(static_cast<std::uint32_t>(held >> 32));
  *code = static_cast<int>(static_cast<std::uint32_t>(held));
  return true;
}

// Stores type in the upper and code in the lower 32 bits. The exchange succeeds only while the
// slot is zero, so the first error stays and later ones are dropped.
void CRtpMotionAudioThread::OfferSharedError(int type, int code) {
  std::uint64_t none = 0;
  // The casts to 32 bits keep a negative code from spreading into the type half: type 1 with code
  // -1 packs to 0x00000001FFFFFFFF.
  const std::uint64_t packed = (std::uint64_t(static_cast<std::uint32_t>(type)) << 32) | static_cast<std::uint32_t>(code);
  m_sharedError.compare_exchange_strong(none, packed);
}

std::unique_ptr<CRtpOverHttpThread> CRtpMotionAudioThread::Make(bool video, bool restart) {
  auto made = std::make_unique<CRtpOverHttpThread>(this, m_network, m_motion, video ? m_pMotionCallback : nullptr,
                                                   m_audio, video ? nullptr : m_pAudioCallback, restart);
  made->SetKeyValues(m_options);
  return made;
}

// Creates the threads without running them. A medium gets one only if it is enabled and has a
// callback.
void CRtpMotionAudioThread::SetKeyValues(const OptionMap& options) {
  m_options = options;
  // "SplitAudioVideo" is read but each medium always has its own connection.
  if (m_bMotionEnabled && m_pMotionCallback) m_pVideo = Make(true, false);
  if (m_bAudioEnabled && m_pAudioCallback) m_pAudio = Make(false, false);
}

// Polls until the video thread has made its entry callbacks, and only then starts audio.
// Connection errors come later and reach the callback, not the caller of this method.
void CRtpMotionAudioThread::Start() {
  if (m_pVideo) {
    m_pVideo->Start();
    while (!m_pVideo->m_bStarted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (m_pVideo->m_bFailed) {
      m_pVideo->BlockWhileRunning(KestraLib::INFINITE);
      throw KestraLib::CException_NetworkError(kTakerRevision, kTakerSource, kLineMotionAudio,
                                               L"The video thread failed");
    }
  }
  if (m_pAudio) m_pAudio->Start();
}

// Only signals the threads and returns at once; use BlockWhileRunning to wait for their end.
void CRtpMotionAudioThread::RequestStop() {
  for (auto* worker : {m_pVideo.get(), m_pAudio.get()})
    if (worker) worker->RequestStop();
}

bool CRtpMotionAudioThread::IsRunning() const {
  for (auto* worker : {m_pVideo.get(), m_pAudio.get()})
    if (worker && worker->IsRunning()) return true;
  return false;
}

// The time limit applies to each thread in turn, so 500 ms can become about 1000 ms when both are
// running.
void CRtpMotionAudioThread::BlockWhileRunning(KestraLib::DWORD milliseconds) {
  for (auto* worker : {m_pVideo.get(), m_pAudio.get()})
    if (worker) worker->BlockWhileRunning(milliseconds);
}

// The order matters: the old thread is joined before the shared error is cleared, so it cannot put
// its error back for the new thread to report. The restart flag must be read before the slot is
// emptied.
void CRtpMotionAudioThread::Replace(std::unique_ptr<CRtpOverHttpThread>& slot, bool video) {
  const bool restart = slot != nullptr;
  slot.reset();  // stops and joins the old thread
  ClearSharedError();
  slot = Make(video, restart);
  slot->Start();
}

// Enabling replaces the thread even if it is still running, and blocks until the old one has
// ended. Disabling leaves the stopped thread in its slot, so the next enable counts as a restart.
void CRtpMotionAudioThread::RequestMotionEnable(bool enable) {
  if (m_pMotionCallback == nullptr) return;
  if (enable) {
    Replace(m_pVideo, true);
  } else if (m_pVideo) {
    // Set before the stop request, so that Close already sees it when choosing the final callback.
    m_pVideo->m_bDisabled = 1;
    m_pVideo->RequestStop();
  }
}

void CRtpMotionAudioThread::RequestAudioEnable(bool enable) {
  if (m_pAudioCallback == nullptr) return;
  if (enable) {
    Replace(m_pAudio, false);
  } else if (m_pAudio) {
    m_pAudio->m_bDisabled = 1;
    m_pAudio->RequestStop();
  }
}

// --- the taker object -------------------------------------------------------------------------

std::unique_ptr<CRtpMotionAudioThread> CBinaryTakerLive::Start(KestraLib::IMotionThreadCallback* motionCallback,
                                                               bool motionEnabled,
                                                               KestraLib::IAudioThreadCallback* audioCallback,
                                                               bool audioEnabled, bool checkFormat, int line) {
  // The format is checked before anything is created; audio-only starts skip this, as the motion
  // format does not concern them.
  if (checkFormat && m_motion.GetFormat() != L"H264") throw MakeNonSupportFuncError(kTakerSource, kTakerRevision, line);
  auto made = std::make_unique<CRtpMotionAudioThread>(m_network, m_motion, motionCallback, m_audio, audioCallback,
                                                      motionEnabled, audioEnabled);
  made->SetKeyValues(m_parameters);
  made->Start();
  return made;
}

void CBinaryTakerLive::StartMotionAudioThread(std::unique_ptr<KestraLib::IMotionAudioThread>& thread,
                                              KestraLib::IMotionThreadCallback* motionCallback, bool motionEnabled,
                                              KestraLib::IAudioThreadCallback* audioCallback, bool audioEnabled) {
  // The caller's pointer is assigned only after a successful start; if Start throws, it keeps its
  // old value.
  auto made = Start(motionCallback, motionEnabled, audioCallback, audioEnabled, true, kLineMotionAudio);
  thread = std::move(made);
}

void CBinaryTakerLive::StartMotionThread(std::unique_ptr<KestraLib::IThread>& thread,
                                         KestraLib::IMotionThreadCallback* callback) {
  auto made = Start(callback, true, nullptr, false, true, kLineMotion);
  thread = std::move(made);
}

void CBinaryTakerLive::StartAudioThread(std::unique_ptr<KestraLib::IThread>& thread,
                                        KestraLib::IAudioThreadCallback* callback) {
  auto made = Start(nullptr, false, callback, true, false, kLineAudio);
  thread = std::move(made);
}

// Single images are not supported by this taker, so the call always throws.
std::unique_ptr<KestraLib::IBinaryBlock> CBinaryTakerLive::TakeImage() {
  throw MakeNonSupportFuncError(kTakerSource, kTakerRevision, kLineImage);
}

bool CBinaryTakerLive::Check() { throw MakeNonSupportFuncError(kTakerSource, kTakerRevision, kLineCheck); }

void CBinaryTakerLive::Initialize(const KestraLib::ParameterMap& parameters, const FuncCodeSet&, const DependMap&,
                                  const void*, const KestraLib::CNetworkConfig& network,
                                  const KestraLib::CMotionConfig& motion, const KestraLib::CImageConfig&,
                                  const KestraLib::CAudioConfig& audio) {
  // The caller may pass this object's own map; the address test avoids assigning it to itself.
  if (&parameters != &m_parameters) m_parameters = parameters;
  m_network = network;
  m_motion = motion;
  m_audio = audio;
  ModuleSocketTimeout = network.GetTimeout() * 1000;
}

}  // namespace teli2
