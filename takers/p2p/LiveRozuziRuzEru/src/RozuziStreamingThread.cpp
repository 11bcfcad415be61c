/*
 * Moves a camera's H.264 frames and audio blocks from the bridge's callbacks to the host. A thread
 * picks or creates a session under the loader lock, enters the registry, connects if it is the
 * first of its UID and then loops in transportBinary. The callbacks find threads by session tag,
 * append to their queues under the video or audio lock and set an event; the loop swaps the queues
 * out and calls the host without those locks. On the way out the thread leaves the registry, and
 * the last user of a loader deletes it.
 */
#include "ruzeru/RozuziStreamingThread.h"

#include "KestraLib/TimeStamp.h"
#include "media/h264.h"
#include "net/ExceptionParse.h"
#include "net/KeyValueString.h"
#include "net/SocketHelpers.h"
#include "p2p/pcam.h"
#include "platform/library.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "ruzeru/PLRuzEru.h"

#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace KestraLib;

namespace {

// The process-wide registry of streaming threads. Lock order: loader lock, video lock, audio
// lock. The video lock guards every videoQueue, the audio lock every audioQueue; registry
// changes take both. The loader lock serialises choosing a session, loading and connecting
// the bridge and tearing a loader down, which therefore runs outside the video and audio
// locks that the kit's callbacks take.
std::mutex g_loaderLock;
// Recursive because VideoFrameCallback holds the lock while OnVideoStream and UpdateMotionConfig
// take it again on the same thread; the audio lock is nested in the same way.
std::recursive_mutex g_videoLock;
std::recursive_mutex g_audioLock;
// Plain pointers without ownership: a thread enters itself in ChooseSession and removes itself in
// LeaveRegistry before its ThreadMain ends.
std::vector<CRozuziStreamingThread*> g_registry;

const char kSource[] = "RozuziStreamingThread";
const char kRevision[] = "20160204";
constexpr int kErrorLine = 433;

std::string FormatV(const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  // One extra character holds the terminator that vsnprintf writes; the resize below cuts it off
  // again.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = FormatV(format, arguments);
  va_end(arguments);
  return text;
}

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = FormatV(format, arguments);
  va_end(arguments);
  platform::OutputDebugString(Format("[%5lu-%5lu]%s", static_cast<unsigned long>(getpid()),
                                     static_cast<unsigned long>(syscall(SYS_gettid)), text.c_str()));
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Multibyte comparison without regard to case (ASCII letters; other bytes as they are).
bool SameUid(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

namespace ruzeru {

std::vector<std::unique_ptr<CBinary>> RestampAudio(std::vector<std::unique_ptr<CBinary>> blocks, const CTimeStamp& now) {
  if (blocks.empty()) return blocks;
  const CTimeStamp first = blocks.front()->GetTimeStamp();
  const CTimeStamp last = blocks.size() == 1 ? now : blocks.back()->GetTimeStamp();
  // Four blocks stamped from 1000 to 1300 ms have a span of 300 and an interval of 300 / 4 = 75,
  // which gives 1000, 1075, 1150 and 1225. The last block thus ends up one interval before the old
  // last stamp.
  const int span = first.DiffMilliseconds(last);
  // A clock that went backwards gives 0, and so does a span shorter than the number of blocks,
  // such as 3 ms over 4 blocks.
  const unsigned interval = span > 0 ? static_cast<unsigned>(span) / static_cast<unsigned>(blocks.size()) : 0;
  if (interval == 0) return blocks;
  std::vector<std::unique_ptr<CBinary>> stamped;
  stamped.reserve(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const CTimeStamp stamp = first.AddMilliseconds(static_cast<int>(i * interval));
    // The data is copied into a new block with the new stamp; the old blocks are freed when the
    // function returns.
    stamped.push_back(CBinary::FromBlock(CBinaryBlockAlloc::CreateCopy(blocks[i]->GetData(), blocks[i]->GetSize(), stamp)));
  }
  return stamped;
}

bool ParseUnsignedOption(const std::string& text, unsigned long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoul sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  const unsigned long parsed = std::strtoul(text.c_str(), &end, 0);
  // Text after the number is accepted: "200ms" reads as 200, "0x10" as 16 and "010" as 8. On
  // failure the caller's value stays untouched.
  if (end == text.c_str() || errno != 0) return false;
  value = parsed;
  return true;
}

int VideoFrameCallback(int index, const char* data, int size, int, int) {
  // Held for the whole walk, so no thread can leave the registry while a frame is being handed to
  // it. Threads that share a session each queue their own copy.
  std::lock_guard lock(g_videoLock);
  for (CRozuziStreamingThread* thread : g_registry)
    if (thread->sessionTag == index) thread->OnVideoStream(data, size);
  return 0;
}

int AudioFrameCallback(int index, const char* data, int size, int, int, int) {
  bool woke = false;
  {
    std::lock_guard lock(g_audioLock);
    for (CRozuziStreamingThread* thread : g_registry)
      if (thread->sessionTag == index && thread->audioEnabled) woke |= thread->OnAudioStream(data, size);
  }
  // The pause comes after the lock is released, so the woken streaming thread can take the audio
  // queue meanwhile.
  if (woke) SleepMs(1);
  return 0;
}

}  // namespace ruzeru

CRozuziStreamingThread::CRozuziStreamingThread(CRozuziMotionAudioThread* owner_, const CNetworkConfig& network_,
                                               const CMotionConfig& motion_, const CAudioConfig& audio_,
                                               IMotionThreadCallback* motionCallback_,
                                               IAudioThreadCallback* audioCallback_)
    : network(network_),
      motion(motion_),
      audioConfig(audio_),
      motionCallback(motionCallback_),
      audioCallback(audioCallback_),
      owner(owner_) {}

// The join belongs in this destructor: ThreadMain uses members of this class, which are already
// gone when the base destructor runs.
CRozuziStreamingThread::~CRozuziStreamingThread() { StopAndJoin(); }

void CRozuziStreamingThread::RequestStop() {
  Trace("CRozuziStreamingThread::RequestStop() called.\n");
  CWorkerThread::RequestStop();
}

bool CRozuziStreamingThread::RequestMotionEnable(bool enable) {
  Trace("CRozuziStreamingThread::RequestMotionEnable(%s)\n", enable ? "TRUE" : "FALSE");
  // Read for each arriving frame: switching off drops new frames, while those already queued are
  // still delivered.
  motionEnabled = enable;
  return true;
}

bool CRozuziStreamingThread::RequestAudioEnable(bool enable) {
  Trace("CRozuziStreamingThread::RequestAudioEnable(%s)\n", enable ? "TRUE" : "FALSE");
  audioEnabled = enable;
  return true;
}

void CRozuziStreamingThread::SetKeyValues(const ParameterMap& map) {
  options = map;
  unsigned long value = 0;
  // An absent or unreadable option keeps the default. Waits are capped before the cast, so
  // 3000000000 becomes 2147483647 and not a negative number, which would mean "not given".
  if (ruzeru::ParseUnsignedOption(GetKeyValueString(L"WaitAfterDisConnectMS", options), value))
    waitAfterDisConnectMs = static_cast<int>(std::min<unsigned long>(value, INT32_MAX));
  if (ruzeru::ParseUnsignedOption(GetKeyValueString(L"WaitAfterTerminateMS", options), value))
    waitAfterTerminateMs = static_cast<int>(std::min<unsigned long>(value, INT32_MAX));
  if (ruzeru::ParseUnsignedOption(GetKeyValueString(L"AudioBufferingMax", options), value)) audioBufferingMax = value;
}

void CRozuziStreamingThread::SetError(int type, int code, const std::string& message) {
  errorType = type;
  errorCode = code;
  errorMessage = message;
}

// Returns true once the thread is in the registry, which obliges ThreadMain to call LeaveRegistry.
// False comes with an error set, with a failure text, or with neither when a stop was requested.
bool CRozuziStreamingThread::ChooseSession(bool& first, std::string& failure) {
  // Held by the caller: the loader lock.
  std::lock_guard video(g_videoLock);
  std::lock_guard audio(g_audioLock);
  uid = platform::WideToCp932(network.GetUser());
  if (IsRequiredStop()) return false;
  // Looks for the lowest free tag, unless a thread with the same UID already offers its session.
  // With other cameras on tags 0 and 1, the tag starts at 0, collides and becomes 1, collides
  // again and becomes 2, and the third pass finds no clash.
  sessionTag = 0;
  CPLRuzEru* shared = nullptr;
  for (bool again = true; again;) {
    again = false;
    for (CRozuziStreamingThread* other : g_registry) {
      if (SameUid(other->uid, uid)) {
        sessionTag = other->sessionTag;
        shared = other->m_objCam;
        break;
      }
      if (other->sessionTag == sessionTag) {
        ++sessionTag;
        // The walk restarts after each change, because entries already passed may hold the new
        // tag.
        again = true;
        break;
      }
    }
    if (shared != nullptr) break;
  }
  first = shared == nullptr;
  if (first) {
    if (!p2p::IsSessionIndex(sessionTag)) {
      // The bridge has 64 sessions: a camera beyond them is refused like a failed connection.
      SetError(2, 401, "Failed to connect to RuzEru");
      return false;
    }
    shared = new (std::nothrow) CPLRuzEru;
    if (shared == nullptr) {
      // The text reaches the host through ThreadMain, which turns a failure without an error code
      // into a system error.
      failure = Format("CRozuziStreamingThread::ThreadMain() - failed to create m_objCam instanse[%08x].\n", ENOMEM);
      Trace("%s", failure.c_str());
      return false;
    }
    // Only the thread that creates the loader sets its waits; later threads of the same UID take
    // the loader as it is. A negative value keeps the loader's own default.
    if (waitAfterDisConnectMs >= 0) shared->waitAfterDisConnectMs = waitAfterDisConnectMs;
    if (waitAfterTerminateMs >= 0) shared->waitAfterTerminateMs = waitAfterTerminateMs;
  }
  m_objCam = shared;
  // The session's tag goes into the configuration before the kit's threads can see this thread.
  TextMap params;
  motion.GetDecodeParams(params, L"");
  params[L"session_tag"] = std::to_wstring(sessionTag);
  const CMotionConfig base = motion;
  motion = CMotionConfig(base, params);
  // From here on the callbacks can deliver to this thread, and other threads of the same UID can
  // find its session.
  g_registry.push_back(this);
  return true;
}

bool CRozuziStreamingThread::InitializeBridge() {
  // Held by the caller: the loader lock.
  const std::wstring self = platform::GetModulePathOf(reinterpret_cast<const void*>(&ruzeru::VideoFrameCallback));
  std::wstring folder;
  // The bridge is expected beside this module. If the module's path is unknown, null lets the
  // loader work out the folder itself.
  if (!self.empty()) folder = std::filesystem::path(self).parent_path().wstring() + L"/";
  if (!m_objCam->Initialize(folder.empty() ? nullptr : folder.c_str())) return false;
  if (m_objCam->m_lpfnInitialize == nullptr) {
    m_objCam->OutputError("m_lpfnInitialize is NULL");
  } else {
    m_objCam->m_lpfnInitialize();
    // Follows the bridge's initialise call directly, so that the loader's Terminate knows there is
    // something to end.
    m_objCam->MarkInitialized();
    m_objCam->OutputTrace("CPLRuzEru::Initialize() - Done\n");
  }
  return true;
}

void CRozuziStreamingThread::AnnounceSession() {
  if (motionCallback == nullptr) return;
  std::unique_ptr<CMotionConfig> announced;
  {
    // The kit's threads may already be learning the stream's configuration into motion.
    std::lock_guard lock(g_videoLock);
    // The host is called with a copy and after the lock is released, so a slow host does not hold
    // up the kit's video callback.
    announced = std::make_unique<CMotionConfig>(motion);
  }
  motionCallback->OnAfterChangeMotionConfig(*announced);
}

bool CRozuziStreamingThread::ConnectCamera() {
  // Registered before connecting, so that the first frames already have a receiver. The same two
  // functions serve all cameras, told apart by the session index.
  if (m_objCam->m_lpfnSetCallbackFuncH264 == nullptr)
    m_objCam->OutputError("m_lpfnSetCallbackFuncH264 is NULL");
  else
    m_objCam->m_lpfnSetCallbackFuncH264(&ruzeru::VideoFrameCallback, &ruzeru::AudioFrameCallback);
  const std::string user = platform::WideToCp932(network.GetUser());
  const std::string password = platform::WideToCp932(network.GetPassword());
  // Taken in the fixed order. Waiting here can last as long as another loader's teardown, so the
  // stop request is tested again afterwards.
  std::lock_guard loader(g_loaderLock);
  std::lock_guard video(g_videoLock);
  std::lock_guard audio(g_audioLock);
  if (IsRequiredStop()) return false;
  if (!m_objCam->ConnectCam(sessionTag, user.c_str(), password.c_str())) {
    SetError(2, 401, "Failed to connect to RuzEru");
    return false;
  }
  return true;
}

void CRozuziStreamingThread::ThreadMain() {
  bool registered = false;
  std::string failure;  // the trace of a failure that ends the thread with a system error
  try {
    bool first = false;
    {
      // Covers both choosing and loading, so a second thread of the same UID cannot pick up the
      // session before its bridge is loaded.
      std::lock_guard loader(g_loaderLock);
      registered = ChooseSession(first, failure);
      if (registered && first && !InitializeBridge()) {
        failure = "CRozuziStreamingThread::ThreadMain() - Failed to load Camera DLL\n";
        Trace("%s", failure.c_str());
      }
    }
    if (registered && failure.empty()) {
      const CTimeStamp now;
      for (INetworkThreadCallback* callback :
           {static_cast<INetworkThreadCallback*>(motionCallback), static_cast<INetworkThreadCallback*>(audioCallback)}) {
        if (callback == nullptr) continue;
        callback->OnAfterThreadStart(now);
        callback->OnEnterEnable(now);
        callback->OnEnterConnect(now);
      }
      // Errors set from here on, while connecting or streaming, decide how the end is reported
      // below.
      errorCode = 0;
      AnnounceSession();
      Trace("CRozuziStreamingThread::ThreadMain() - session_tag[%d](unique:%d)\n", sessionTag, first ? 1 : 0);
      // Later threads of a UID use the connection of the first and go straight to streaming.
      if (!first || ConnectCamera()) transportBinary();
    }
  } catch (...) {
    // Exceptions, those thrown by host callbacks included, become a failure text, so the cleanup
    // below still runs.
    failure = "CRozuziStreamingThread::ThreadMain() - Caught unknown exception.\n";
    Trace("%s", failure.c_str());
  }

  const CTimeStamp cleanup;
  if (motionCallback) motionCallback->OnEnterCleanup(cleanup);
  if (audioCallback) audioCallback->OnEnterCleanup(cleanup);
  // A thread that was refused or stopped before it was registered holds no session and has nothing
  // to leave.
  if (registered) LeaveRegistry();
  // A more specific error that is already set, such as a refused connection, wins over the general
  // text.
  if (!failure.empty() && errorCode == 0) SetError(3, 1, failure);

  const CTimeStamp now;
  std::unique_ptr<CException> error;
  if (errorCode != 0)
    error = CExceptionParse::CreateException(errorType, errorCode, platform::Utf8ToWide(errorMessage), kSource,
                                             kRevision, kErrorLine);
  for (INetworkThreadCallback* callback :
       {static_cast<INetworkThreadCallback*>(motionCallback), static_cast<INetworkThreadCallback*>(audioCallback)}) {
    // Each host callback gets exactly one ending: the error if there is one, otherwise a disable
    // if that was requested, otherwise a plain stop.
    if (callback == nullptr) continue;
    if (error)
      callback->OnBeforeThreadStop(now, error.get());
    else if (disableRequested)
      callback->OnEnterDisable(now);
    else
      callback->OnBeforeThreadStop(now, nullptr);
  }
  SleepMs(100);
  // The thread has left the registry by now, so the kit's callbacks no longer reach these pointers
  // through it.
  motionCallback = nullptr;
  audioCallback = nullptr;
}

void CRozuziStreamingThread::LeaveRegistry() {
  // Held until the loader is deleted, so that a new thread of the same UID cannot load or connect
  // while the old connection is being taken down.
  std::lock_guard loader(g_loaderLock);
  CPLRuzEru* orphan = nullptr;
  {
    std::lock_guard video(g_videoLock);
    std::lock_guard audio(g_audioLock);
    g_registry.erase(std::remove(g_registry.begin(), g_registry.end(), this), g_registry.end());
    // Users are recognised by the loader they share; it is kept while another registered thread
    // still points to it.
    const bool used = std::any_of(g_registry.begin(), g_registry.end(),
                                  [this](const CRozuziStreamingThread* other) { return other->m_objCam == m_objCam; });
    if (!used && m_objCam != nullptr) {
      // The callbacks serve all cameras of the process, so they are removed only when no thread at
      // all is left.
      if (g_registry.empty()) {
        if (m_objCam->m_lpfnSetCallbackFuncH264 == nullptr)
          m_objCam->OutputError("m_lpfnSetCallbackFuncH264 is NULL");
        else
          m_objCam->m_lpfnSetCallbackFuncH264(nullptr, nullptr);
      }
      Trace("CRozuziStreamingThread::ThreadMain() - delete instance:%p thread-size:%d\n", static_cast<void*>(m_objCam),
            static_cast<int>(g_registry.size()));
      orphan = m_objCam;
    }
    m_objCam = nullptr;
  }
  // Disconnects the camera and unloads the bridge, with its waits, outside the locks that the
  // kit's callbacks take.
  delete orphan;
}

// Runs on the streaming thread until a stop is requested, the connection is lost or the wait
// fails; the last two leave an error for ThreadMain to report.
void CRozuziStreamingThread::transportBinary() {
  platform::CWaitable* events[] = {&videoEvent, &audioEvent};
  bool audioWorking = false;
  bool disconnected = false;
  while (!IsRequiredStop() && IsRunning()) {
    // Returns when either event is set. The limit of 500 ms also bounds how long a stop request
    // goes unnoticed on a silent stream.
    const DWORD result = platform::WaitForMultipleObjects(2, events, false, 500);
    if (result == platform::WAIT_FAILED) {
      const char* text = "CRozuziStreamingThread::transportBinary() - WaitForMultipleObjects() returns WAIT_FAILED\n";
      Trace("%s", text);
      SetError(3, 1, text);
      break;
    }
    if (result == platform::WAIT_TIMEOUT) {
      // The connection is examined only after 500 ms without an event, since arriving data already
      // shows that it works. With no connected index the state stays -1 and counts as
      // disconnected.
      int state = -1;
      if (m_objCam->m_lpfnGetConnectionState == nullptr)
        m_objCam->OutputError("m_lpfnGetConnectionState is NULL");
      else if (m_objCam->connectedIndex >= 0)
        state = m_objCam->m_lpfnGetConnectionState(m_objCam->connectedIndex);
      // A connection still being set up is given more time instead of being reported as lost.
      if (state == p2p::kConnected || state == p2p::kConnecting) continue;
      SetError(1, 258, "RuzErue status[" + std::to_string(state) + "]");
      Trace("CRozuziStreamingThread::transportBinary() - DisConnected[%s].\n", errorMessage.c_str());
      disconnected = true;
      break;
    }
    // Reached only after an event, so the host hears of disabled audio with the next data that
    // wakes the loop. Clearing the mark makes a later restart report OnEnterWork again.
    if (audioWorking && !audioEnabled) {
      if (audioCallback) audioCallback->OnEnterDisable(CTimeStamp());
      audioWorking = false;
    }
    // Both events may be set at once, so each is tested by itself with a zero wait instead of
    // relying on the result above.
    if (platform::WaitForSingleObject(&videoEvent, 0) == platform::WAIT_OBJECT_0) {
      if (!working) {
        if (motionCallback) motionCallback->OnEnterWork(CTimeStamp());
        // Tells the owner's WaitForVideoWork that video has arrived, which lets the audio thread
        // start.
        working = true;
      }
      // Reset comes before the swap: a frame queued in between sets the event again and costs at
      // most an empty round. In the other order its wake-up would be lost.
      videoEvent.Reset();
      std::vector<VideoItem> items;
      {
        std::lock_guard lock(g_videoLock);
        // The swap keeps the lock short, and the host calls below run without it.
        items.swap(videoQueue);
      }
      SleepMs(1);
      if (motionCallback)
        for (VideoItem& item : items) {
          // An item holds either a configuration or a frame, and the queue order ensures that the
          // host learns the configuration first.
          if (item.config)
            motionCallback->OnAfterChangeMotionConfig(*item.config);
          else
            motionCallback->OnAfterTakeMotionBinary(std::move(item.frame));
        }
    }
    if (platform::WaitForSingleObject(&audioEvent, 0) == platform::WAIT_OBJECT_0) {
      if (!audioWorking) {
        if (audioCallback) audioCallback->OnEnterWork(CTimeStamp());
        audioWorking = true;
      }
      // Same order as for video, so a wake-up between the reset and the swap is not lost.
      audioEvent.Reset();
      std::vector<std::unique_ptr<CBinary>> blocks;
      {
        std::lock_guard lock(g_audioLock);
        blocks.swap(audioQueue);
      }
      const CTimeStamp now;
      // Blocks collected since the last round are spread evenly in time before the host gets them.
      blocks = ruzeru::RestampAudio(std::move(blocks), now);
      SleepMs(1);
      if (audioCallback)
        for (auto& block : blocks) audioCallback->OnAfterTakeAudioBinary(std::move(block));
    }
  }
  Trace("CRozuziStreamingThread::transportBinary() out:IsRequiredStop()=%d, IsRunning()=%d bDisConnected=%d\n",
        IsRequiredStop() ? 1 : 0, IsRunning() ? 1 : 0, disconnected ? 1 : 0);
}

void CRozuziStreamingThread::OnVideoStream(const char* data, int size) {
  if (!motionEnabled || data == nullptr || size <= 0) return;
  if (size > kMaxPeerLength) {
    Trace("CRozuziStreamingThread::OnVideoStream() - frame of %d bytes dropped.\n", size);
    return;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  // Until the picture size is known, frames are dropped unless they are an IDR picture with its
  // parameter sets, because that is where decoding can begin. Once the size is known, this part is
  // skipped.
  if (width == 0 && height == 0) {
    H264AccessUnitInfo info;
    if (!ScanH264AccessUnit(bytes, static_cast<std::size_t>(size), info)) {
      Trace("CRozuziStreamingThread::OnVideoStream() Error: h264v_analyze(%p,%d) failed.\n",
            static_cast<const void*>(data), size);
      return;
    }
    if (info.pictureCode != kH264IdrPicture) return;
    std::string text;
    if (!BuildSpropFromAccessUnit(bytes, static_cast<std::size_t>(size), text) || text.empty()) {
      Trace("CRozuziStreamingThread::OnVideoStream() Error: CH264Util::GetSpropPara(%p,%d) failed.\n",
            static_cast<const void*>(data), size);
      return;
    }
    UpdateMotionConfig(text);
    if (width == 0 && height == 0) return;  // parameter sets without a picture size
  }
  VideoItem item;
  // The bytes are copied because the queue is read later, on the streaming thread.
  item.frame = CBinary::FromBlock(CBinaryBlockAlloc::CreateCopyNow(bytes, static_cast<std::uint32_t>(size)));
  {
    std::lock_guard lock(g_videoLock);
    videoQueue.push_back(std::move(item));
  }
  // Set after the frame is queued, so the woken loop finds it. This also announces a configuration
  // queued by UpdateMotionConfig, which sets no event itself.
  videoEvent.Set();
}

void CRozuziStreamingThread::UpdateMotionConfig(const std::string& text) {
  const H264SpsInfo sps = ParseH264Sps(text);
  const int newWidth = GetSpsWidth(sps), newHeight = GetSpsHeight(sps);
  Trace("CRozuziStreamingThread::UpdateMotionConfig() - Set Resolution from sprop-parameter-sets: %d * %d\n", newWidth,
        newHeight);
  // Parameter sets without a usable size give 0 x 0, which equals the starting values; nothing
  // changes, and OnVideoStream drops the frame.
  if (newWidth == width && newHeight == height) return;
  width = newWidth;
  height = newHeight;
  if (motionCallback == nullptr) return;
  const CMotionConfig sized(motion, newWidth, newHeight);
  TextMap params;
  // The existing decode parameters are carried over and only the parameter sets are replaced, so
  // the session tag from ChooseSession stays in the configuration.
  sized.GetDecodeParams(params, L"");
  params[L"sprop-parameter-sets"] = platform::Utf8ToWide(text);
  CMotionConfig changed(sized, params);
  // A configuration that already says the same is not announced again.
  if (changed == motion) return;
  motion = changed;
  // Announced on the streaming thread, before the frames that follow.
  VideoItem item;
  item.config = std::make_unique<CMotionConfig>(motion);
  std::lock_guard lock(g_videoLock);
  videoQueue.push_back(std::move(item));
}

// Queues one block and decides whether the batch is ready. Blocks are gathered instead of
// delivered one by one, because the streaming thread re-stamps a whole batch.
bool CRozuziStreamingThread::OnAudioStream(const char* data, int size) {
  if (data == nullptr || size <= 0) return false;
  if (size > kMaxPeerLength) {
    Trace("CRozuziStreamingThread::OnAudioStream() - block of %d bytes dropped.\n", size);
    return false;
  }
  bool wake = false;
  {
    std::lock_guard lock(g_audioLock);
    audioQueue.push_back(CBinary::FromBlock(
        CBinaryBlockAlloc::CreateCopyNow(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::uint32_t>(size))));
    const std::size_t count = audioQueue.size();
    // With the default of 100, the 101st waiting block wakes the thread whatever its age; an
    // option value of 0 wakes it for each block.
    if (count > audioBufferingMax) {
      wake = true;
    } else if (count >= 2) {
      const int elapsed = audioQueue.front()->GetTimeStamp().DiffMilliseconds(CTimeStamp());
      // The age of the oldest block in milliseconds is compared with the number of blocks: 2
      // blocks after 40 ms wake the thread, 5 blocks within 3 ms do not. The test for a positive
      // age comes first, since a negative one would turn into a huge unsigned number.
      wake = elapsed > 0 && static_cast<std::size_t>(elapsed) > count;
    }
  }
  if (wake) audioEvent.Set();
  return wake;
}
