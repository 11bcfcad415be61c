/*
 * Runs the camera sessions: it logs in through the kit, follows its status reports, passes frames
 * on to the callbacks and handles camera answers on a worker thread. The kit reaches a session
 * through the pointer registered in LogIn; statuses and frames are handled on the calling thread,
 * while answers are copied into the context's queue for WorkerMain. The atomic state decides which
 * connection steps may run, m_fieldsLock guards credentials and settings, and m_queueLock guards
 * the queue. Prepare must come before LogIn, and Disconnect before ReleaseObjects.
 */
#include "RuzEruSession.h"

#include <chrono>
#include <cstring>

namespace ruzeru {
namespace {

extern "C" void OnFrameThunk(const char* data, int size, const char* frameInfo, int frameInfoSize, unsigned int,
                             void* user) {
  static_cast<RuzEruSession*>(user)->OnAVFrame(data, size, frameInfo, frameInfoSize);
}

extern "C" void OnStatusThunk(int, int code, P2PKitObject object, int bits, void* user) {
  static_cast<RuzEruSession*>(user)->OnStatus(code, object, bits);
}

extern "C" void OnAnswerThunk(int type, const char* data, int size, int fourth, int fifth, void* user) {
  auto* session = static_cast<RuzEruSession*>(user);
  session->context.Queue(session, type, data, size, fourth, fifth);
}

extern "C" void OnDisconnectDoneThunk(void* session) { static_cast<RuzEruSession*>(session)->OnDisconnectDone(); }

// Range ends are included: -20017 to -20015 match, while -20018 and -20014 to -20012 lie between
// the groups and do not.
bool IsDisconnectingStatus(int code) {
  return code == -20019 || (code >= -20017 && code <= -20015) || (code >= -20011 && code <= -20000) ||
         (code >= -43 && code <= -41) || code == -23 || code == -22 || code == -19 || code == -13 || code == -10;
}

}  // namespace

RuzEruSession::RuzEruSession(int sessionIndex, CBridgeContext& owner) : index(sessionIndex), context(owner) {}

RuzEruSession::~RuzEruSession() { CloseDecoder(); }

// The first object stands for all eight, as ReleaseObjects clears them together. It leaves the
// decoder, so the old one is closed here before a new one opens.
void RuzEruSession::Prepare() {
  if (objects[0] != nullptr) return;
  // Numbers are unique across sessions: session 2 takes 16 to 23.
  for (int i = 0; i < p2p::kChannelsPerSession; ++i)
    objects[i] = apiCreateObj(index * p2p::kChannelsPerSession + i, nullptr, nullptr, nullptr);
  CloseDecoder();
  decoder = DecoderOpen(1920, 1080, 0);
}

int RuzEruSession::LogIn(const char* newUser, const char* newUid, const char* newPassword) {
  if (state != p2p::kNotConnected) return 0;
  if (std::strlen(newUser) > kMaxCredentialLength || std::strlen(newUid) > kMaxCredentialLength ||
      std::strlen(newPassword) > kMaxCredentialLength)
    return 0;
  {
    // Kept for HandleChannelList and OnReconnectTimer, which log in again with them. The lock ends
    // before the kit is called.
    std::lock_guard lock(m_fieldsLock);
    user = newUser;
    uid = newUid;
    password = newPassword;
  }
  if (objects[0] == nullptr) return 0;
  // All eight objects are set up here, but only the first is connected; the others wait for the
  // channel list. The -1 stands where HandleChannelList passes the sid.
  for (int i = 0; i < p2p::kChannelsPerSession; ++i) {
    apiSetConnInfo(objects[i], index * p2p::kChannelsPerSession + i, newUid, newUser, newPassword, -1);
    apiRegCB_OnAVFrame(objects[i], &OnFrameThunk, this);
    apiRegCB_OnStatus(objects[i], &OnStatusThunk, this);
    apiRegCB_OnRecvIOCtrl(objects[i], &OnAnswerThunk, this);
  }
  // Connecting before the call, so that a status the kit sends at once finds the session connecting.
  state = p2p::kConnecting;
  const int result = apiConnect(objects[0], currentChannel);
  if (result == 0) return 1;
  state = p2p::kNotConnected;
  lastStatus = result;
  return 0;
}

// The exchange to disconnecting lets one caller through, from connected or connecting; others
// return without touching the kit.
void RuzEruSession::Disconnect(bool synchronous) {
  int expected = p2p::kConnected;
  if (!state.compare_exchange_strong(expected, p2p::kDisconnecting)) {
    // The failed exchange overwrote expected with the actual state, so it is set again.
    expected = p2p::kConnecting;
    if (!state.compare_exchange_strong(expected, p2p::kDisconnecting)) return;
  }
  P2PKitObject current = objects[currentChannel];
  if (current != nullptr) {
    apiStopRecording(current);
    apiStopAudioRecording(current);
  }
  for (P2PKitObject object : objects) {
    if (object == nullptr) continue;
    apiStopRecording(object);
    apiStopAudioRecording(object);
    apiStopEventRecording(object);
    apiStopAudio(object);
    apiStopSpeak(object);
    apiStopVideo(object);
  }
  if (synchronous) {
    // The extra channels go first, and object 0, whose connection gave them their sid, goes last.
    for (int i = 1; i < p2p::kChannelsPerSession; ++i)
      if (objects[i] != nullptr) apiDisconnect(objects[i], 1);
    if (objects[0] != nullptr) apiDisconnect(objects[0], 1);
    state = p2p::kNotConnected;
  } else {
    // The kit gets this record's address, so it is a member that outlives the call. The state
    // stays disconnecting, and LogIn refuses, until OnDisconnectDone.
    beginDisconnect = P2PBeginDisconnect{kBeginDisconnectTimeoutMs, &OnDisconnectDoneThunk, this};
    for (P2PKitObject object : objects)
      if (object != nullptr) apiBeginDisconnect(object, 1, &beginDisconnect);
  }
  currentChannel = 0;
  sid = -1;
}

void RuzEruSession::ClearConnection() {
  currentChannel = 0;
  sid = -1;
  std::lock_guard lock(m_fieldsLock);
  cameraSettings.clear();
  user.clear();
  uid.clear();
  password.clear();
}

void RuzEruSession::ReleaseObjects() {
  for (P2PKitObject& object : objects) {
    if (object != nullptr) apiReleaseObj(object);
    object = nullptr;
  }
}

void RuzEruSession::CloseDecoder() {
  if (decoder != nullptr) DecoderClose(decoder);
  decoder = nullptr;
}

void RuzEruSession::OnReconnectTimer() {
  if (objects[0] == nullptr || state != p2p::kNotConnected) return;
  std::string storedUser, storedUid, storedPassword;
  {
    // Copied out because LogIn takes the same non-recursive lock and would deadlock. An empty UID,
    // as ClearConnection leaves it, means no reconnection.
    std::lock_guard lock(m_fieldsLock);
    storedUser = user;
    storedUid = uid;
    storedPassword = password;
  }
  if (!storedUid.empty()) LogIn(storedUser.c_str(), storedUid.c_str(), storedPassword.c_str());
}

// The object is not compared with the session's own, so a status from any channel counts for the
// whole session.
void RuzEruSession::OnStatus(int code, P2PKitObject object, int bits) {
  (void)apiGetUID(object);
  (void)apiGetObjInfo(object, p2p::kObjInfoSid);
  if (code == -19 && state == p2p::kConnecting) Disconnect(false);
  lastStatus = code;
  if (code == p2p::kStatusConnected && (bits & 0x7) == 0) {
    // Only the step from connecting to connected starts the media, so a further connected status,
    // such as one from an extra channel, does not start it again.
    int expected = p2p::kConnecting;
    P2PKitObject current = objects[currentChannel];
    if (current != nullptr && state.compare_exchange_strong(expected, p2p::kConnected)) {
      apiStartVideo(current);
      apiStartAudio(current);
      sid = apiGetObjInfo(current, p2p::kObjInfoSid);
    }
  }
  if (IsDisconnectingStatus(code)) Disconnect(false);
}

void RuzEruSession::OnAVFrame(const char* data, int size, const char* frameInfo, int frameInfoSize) {
  p2p::FrameFormat format;
  if (data == nullptr || size <= 0 || decoder == nullptr || !p2p::ReadFrameInfo(frameInfo, frameInfoSize, format))
    return;
  if (format.codec == p2p::kCodecH264) {
    if (PcamVideoCallback video = context.videoCallback) video(index, data, size, 0, 0);
    // Loaded once, so that a change from another thread cannot fall between the test and the call.
    // Without an RGB callback the frame is not decoded here.
    PcamRgbCallback rgb = context.rgbCallback;
    if (rgb == nullptr) return;
    PcamYuvPicture picture{};
    if (DecoderDecode(decoder, reinterpret_cast<const std::uint8_t*>(data), size, &picture) != 0 ||
        picture.width <= 0 || picture.height <= 0)
      return;
    // A 1920 x 1080 picture takes 6,220,800 bytes. The buffer is reused while the size stays the
    // same, so the next frame overwrites what the callback was given.
    const std::size_t bytes = static_cast<std::size_t>(picture.width) * picture.height * 3;
    if (rgbBuffer.size() != bytes) rgbBuffer.assign(bytes, 0);
    else std::memset(rgbBuffer.data(), 0, bytes);
    if (DecoderYuvToRgb24(picture.y, picture.u, picture.v, rgbBuffer.data(), picture.width, picture.height) == 0)
      rgb(index, rgbBuffer.data(), static_cast<int>(bytes), picture.width, picture.height);
  } else if (format.codec == p2p::kCodecPcm) {
    if (PcamAudioCallback audio = context.audioCallback)
      audio(index, data, size, format.sampleRate, format.bitsPerSample, format.channels);
  }
}

// Runs on the worker. A channel list opens further connections; any other answer replaces the last
// one of its type.
void RuzEruSession::OnAnswer(int type, const char* data, int size) {
  if (type == p2p::kAnswerChannelList) {
    HandleChannelList(data, size);
    return;
  }
  std::lock_guard lock(m_fieldsLock);
  cameraSettings[type].assign(data, data + size);
}

void RuzEruSession::HandleChannelList(const char* data, int size) {
  const std::vector<int> channels = p2p::ExtraChannelsOfList(data, size);
  std::string storedUser, storedUid, storedPassword;
  {
    std::lock_guard lock(m_fieldsLock);
    storedUser = user;
    storedUid = uid;
    storedPassword = password;
  }
  // Object 0 already has its channel, so the list starts at object 1: channels 1 and 2 in session
  // 2 go to objects 1 and 2, numbered 17 and 18. At most seven entries come back, which keeps i
  // inside the array.
  for (std::size_t i = 1; i <= channels.size(); ++i) {
    if (objects[i] == nullptr) continue;
    apiSetConnInfo(objects[i], index * p2p::kChannelsPerSession + static_cast<int>(i), storedUid.c_str(),
                   storedUser.c_str(), storedPassword.c_str(), sid);
    apiConnect(objects[i], channels[i - 1]);
  }
}

int RuzEruSession::Decode(const char* data, int size, PcamYuvPicture* out) {
  *out = PcamYuvPicture{};
  if (decoder == nullptr) return 0;
  const int result = DecoderDecode(decoder, reinterpret_cast<const std::uint8_t*>(data), size, out);
  return result == 0 && (out->width != 0 || out->height != 0) ? 1 : 0;
}

// Terminate joins the worker first, since queued answers hold plain pointers to the sessions freed
// next.
CBridgeContext::~CBridgeContext() {
  Terminate();
  for (auto& session : m_sessions) session.reset();
}

int CBridgeContext::Initialize() {
  adpcmResetDecode();
  if (!m_worker.joinable()) {
    // Cleared before the thread starts; left set by an earlier Terminate, it would end the new
    // worker at once.
    m_stopWorker = false;
    m_worker = std::thread([this] { WorkerMain(); });
  }
  m_timerId = 1;  // armed; see m_timerId
  return 1;
}

// The sessions stay in their slots without kit objects, so a later connection prepares them
// afresh. Answers still queued after the join are dropped.
int CBridgeContext::Terminate() {
  m_timerId = 0;
  for (auto& session : m_sessions) {
    if (!session) continue;
    session->Disconnect(true);
    session->ReleaseObjects();
    session->ClearConnection();
    session->rgbBuffer.clear();
  }
  if (m_worker.joinable()) {
    {
      std::lock_guard lock(m_queueLock);
      m_stopWorker = true;
    }
    m_queued.notify_all();
    m_worker.join();
  }
  std::lock_guard lock(m_queueLock);
  m_ioQueue.clear();
  return 1;
}

RuzEruSession* CBridgeContext::Session(int index) {
  return p2p::IsSessionIndex(index) ? m_sessions[index].get() : nullptr;
}

// The caller must have checked the index.
RuzEruSession& CBridgeContext::SessionFor(int index) {
  auto& slot = m_sessions[index];
  if (!slot) slot = std::make_unique<RuzEruSession>(index, *this);
  return *slot;
}

// The answer is copied and cut to the kept size before the lock is taken; null data is queued with
// size 0.
void CBridgeContext::Queue(RuzEruSession* session, int type, const char* data, int size, int fourth, int fifth) {
  auto answer = std::make_unique<QueuedAnswer>();
  answer->session = session;
  answer->fifth = fifth;
  answer->type = type;
  answer->fourth = fourth;
  answer->size = data == nullptr ? 0 : p2p::KeptAnswerSize(size);
  if (answer->size > 0) std::memcpy(answer->data, data, static_cast<std::size_t>(answer->size));
  {
    std::lock_guard lock(m_queueLock);
    m_ioQueue.push_back(std::move(answer));
  }
  m_queued.notify_one();
}

void CBridgeContext::WorkerMain() {
  while (!m_stopWorker) {
    std::unique_ptr<QueuedAnswer> answer;
    {
      std::unique_lock lock(m_queueLock);
      if (m_ioQueue.empty()) {
        // The time-out bounds a missed wake-up: the loop looks at the stop flag and the queue
        // again after 200 ms at the latest.
        m_queued.wait_for(lock, std::chrono::milliseconds(200));
        continue;
      }
      answer = std::move(m_ioQueue.front());
      m_ioQueue.pop_front();
    }
    // Handled outside the lock, so Queue is not held up while OnAnswer calls the kit.
    answer->session->OnAnswer(answer->type, answer->data, answer->size);
  }
}

CBridgeContext& Bridge() {
  static CBridgeContext context;
  return context;
}

}  // namespace ruzeru
