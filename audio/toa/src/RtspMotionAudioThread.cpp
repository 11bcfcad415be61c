/*
 * Connects one motion callback and one audio callback to a stream that several listeners for the
 * same server and port can share. AttachStream finds or creates the stream, Start reports the
 * start states, and from then on the stream's own thread delivers configurations and frames until
 * the end is reported once. The listener's own lock guards the callback pointers and the started
 * and ended marks. Where locks nest, the order is the stream's command lock, its listener lock,
 * then this listener's lock; another order can deadlock against the stream's thread.
 */
#include "toa/RtspMotionAudioThread.h"

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Exception.h"
#include "KestraLib/TimeStamp.h"
#include "net/ExceptionParse.h"
#include "net/SocketHelpers.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "platform/tick.h"
#include "platform/trace.h"

#include <chrono>
#include <thread>

using namespace KestraLib;

namespace toa {

namespace {

constexpr int kPollMs = 500;
constexpr int kOpenPollMs = 10;

}  // namespace

// Builds twelve random digits in three groups of four. If the draws are 0 1 2 3 4 5 6 7 8 9 0 1 in
// that order, the text is 1098-7654-3210.
std::string MakeToaCallId(std::mt19937& generator) {
  std::uniform_int_distribution<int> digit(0, 9);
  int draws[12];
  for (int& draw : draws) draw = digit(generator);
  // The last draw first.
  std::string text;
  for (int i = 11; i >= 0; --i) {
    text += static_cast<char>('0' + draws[i]);
    if (i == 8 || i == 4) text += '-';
  }
  return text;
}

CRtspMotionAudioThread::CRtspMotionAudioThread(const CNetworkConfig& network, const CMotionConfig& motion,
                                               const CAudioConfig& audio, IMotionThreadCallback* motionCallback,
                                               IAudioThreadCallback* audioCallback, bool motionOn, bool audioOn)
    : m_networkConfig(network),
      m_motionConfig(motion),
      m_audioConfig(audio),
      m_motionCallback(motionCallback),
      m_audioCallback(audioCallback),
      m_motionEnabled(motionOn ? 1 : 0),
      m_audioEnabled(audioOn ? 1 : 0) {
  // Paired with the WSACleanup at the end of the destructor, so sockets stay usable for the whole
  // life of the listener.
  platform::WSAStartup(0x0202, nullptr);
  std::random_device device;
  std::mt19937 generator(device());
  m_callId = MakeToaCallId(generator);
}

CRtspMotionAudioThread::~CRtspMotionAudioThread() {
  if (m_stream) {
    bool last = false;
    {
      // Removing the listener and unregistering the stream happen under one hold of the registry
      // lock. Otherwise AttachStream on another thread could find the stream in between and join
      // it just before it is stopped.
      std::lock_guard<std::mutex> registry(RegistryLock());
      if (m_stream->RemoveListener(this) == 0) {
        UnregisterStreamThread(m_stream.get(), true);
        last = true;
      }
    }
    if (last) {
      // Nobody can reach the stream any more: it stops now rather than at its next check.
      m_stream->ForceStop();
      // The wait covers one check interval plus two socket time-outs. With a time-out of 5000 that
      // is 10000 ms on top of the interval; a negative time-out counts as 0. The registry lock is
      // already released, so other streams can be attached meanwhile.
      const std::uint64_t bound = CRtspMulticastThread::kCheckIntervalMs +
                                  2ull * static_cast<std::uint64_t>(std::max(ModuleSocketTimeout.load(), 0));
      const std::uint64_t start = platform::GetTickCount64();
      while (m_stream->IsStreamRunning() && platform::GetTickCount64() - start < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (m_stream->IsStreamRunning())
        platform::OutputDebugString("[KestraLib] TOA stream still running; left to its last owner\n");
    }
    // Dropping the last reference runs the stream's destructor, which joins its thread, so this
    // has to come before WSACleanup.
    m_stream.reset();
  }
  platform::WSACleanup();
}

void CRtspMotionAudioThread::AttachStream(const ParameterMap& parameters) {
  // Held from the search to the registration, so two listeners for the same camera cannot both
  // create a stream.
  std::lock_guard<std::mutex> registry(RegistryLock());
  m_parameters = parameters;
  m_stream = FindStreamThread(m_networkConfig.GetServer(), m_networkConfig.GetPort(), true);
  if (m_stream) {
    // A listener that joins leaves the stream's configurations, parameters and call id as its
    // creator set them.
    m_owner = 0;
  } else {
    m_owner = 1;
    m_stream = std::make_shared<CRtspMulticastThread>(m_networkConfig, m_motionConfig, m_audioConfig);
    RegisterStreamThread(m_stream, true);
    m_stream->SetStreamParameters((m_audioEnabled ? kMediaAudio : 0) + (m_motionEnabled ? kMediaMotion : 0),
                                  m_parameters, m_callId.c_str());
  }
  m_stream->AddListener(this);
}

// The creator of the stream starts its thread and gets its start states from OpenStream. A
// listener that joins waits for the opening and then reports the same states to its callbacks
// itself.
void CRtspMotionAudioThread::Start() {
  if (!m_stream) return;
  if (m_owner) {
    // Set before the stream's thread runs, because reports and deliveries to a listener that has
    // not started are dropped.
    m_started = 1;
    m_stream->SetMediaFlags((m_audioEnabled ? kMediaAudio : 0) + (m_motionEnabled ? kMediaMotion : 0));
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_stream->Start();
    return;
  }
  // The stream opens within its command's time-out; a thread that has ended opens nothing.
  const std::uint64_t bound = 2ull * static_cast<std::uint64_t>(std::max(ModuleSocketTimeout.load(), 1000)) +
                              CRtspMulticastThread::kCheckIntervalMs;
  const std::uint64_t start = platform::GetTickCount64();
  while (!m_stream->IsOpened() && !m_stream->HasFinished() && platform::GetTickCount64() - start < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(kOpenPollMs));
  // Under the listener lock, so that the stream's end reaches this listener exactly once:
  // either its fan-out finds it started, or it finds the stream finished here.
  std::lock_guard<std::recursive_mutex> serial(m_stream->CommandLock());
  std::lock_guard<std::recursive_mutex> listeners(m_stream->ListenerLock());
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const CTimeStamp now;
  if (m_motionCallback != nullptr && m_motionEnabled) {
    m_motionCallback->OnAfterThreadStart(now);
    m_motionCallback->OnEnterEnable(now);
    m_motionCallback->OnEnterConnect(now);
    TellWorkLocked(true, now);
  }
  CMotionConfig known;
  // A configuration pushed before this listener started was dropped by DeliverMotionConfig, so it
  // is fetched here. Without it the motion frames would be held back until the next change.
  if (m_motionCallback != nullptr && m_stream->GetKnownMotionConfig(&known) &&
      known.HasResolution() && known.GetResolutionWidth() * known.GetResolutionHeight() > 0) {
    m_motionCallback->OnAfterChangeMotionConfig(known);
    m_motionConfigDelivered = 1;
  }
  if (m_audioCallback != nullptr && m_audioEnabled) {
    m_audioCallback->OnAfterThreadStart(now);
    m_audioStartReported = 1;
    m_audioCallback->OnEnterEnable(now);
    m_audioCallback->OnEnterConnect(now);
    TellWorkLocked(false, now);
  }
  m_started = 1;
  // The stream's closing fan-out skipped this listener because it had not started yet, so the end
  // is reported here.
  if (m_stream->HasFinished()) NotifyEndLocked();
}

void CRtspMotionAudioThread::NotifyEnd() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  NotifyEndLocked();
}

void CRtspMotionAudioThread::NotifyEndLocked() {
  // Stop requests and the stream's closing fan-out both lead here; m_ended lets the first one
  // through and turns the later ones away.
  if (m_ended || !m_started || !m_stream) return;
  const CTimeStamp now;
  std::unique_ptr<CException> error;
  // A recorded error takes precedence over an overload. With neither, the error stays null and the
  // callbacks see a clean end, which is also the one case where OnEnterCleanup is called.
  if (m_stream->GetErrorCode() != 0) {
    error = CExceptionParse::CreateException(m_stream->GetErrorType(), m_stream->GetErrorCode(),
                                             platform::Utf8ToWide(m_stream->GetErrorText()), kSource, kRevision,
                                             kErrorLine);
  } else if (m_stream->IsOverloaded()) {
    error = std::make_unique<CException_SystemOverloadError>(kRevision, kSource, kOverloadLine,
                                                              L"System Overload error");
  }
  // A medium without a callback has nobody to tell.
  if (m_motionEnabled && m_motionCallback != nullptr) {
    if (!error) m_motionCallback->OnEnterCleanup(now);
    m_motionCallback->OnBeforeThreadStop(now, error.get());
  }
  if (m_audioEnabled && m_audioCallback != nullptr) {
    if (!error) m_audioCallback->OnEnterCleanup(now);
    m_audioCallback->OnBeforeThreadStop(now, error.get());
  }
  // Clearing the pointers makes later deliveries and reports return early, so no callback is
  // called after its stop notice.
  m_motionCallback = nullptr;
  m_audioCallback = nullptr;
  m_ended = 1;
}

void CRtspMotionAudioThread::RequestStop() {
  if (!m_stream) return;
  m_stream->RequestStop();
  // Runs the final callbacks on the calling thread. A started listener counts as ended at once,
  // even if the stream goes on for others.
  NotifyEnd();
}

bool CRtspMotionAudioThread::IsRunning() const { return m_stream != nullptr && m_ended == 0; }

void CRtspMotionAudioThread::BlockWhileRunning(DWORD milliseconds) {
  const std::uint64_t start = platform::GetTickCount64();
  while (IsRunning()) {
    // The limit is checked once per poll, so the wait can overrun by up to one poll: 1200 ms
    // returns after about 1500. Zero returns at once.
    if (milliseconds != INFINITE && platform::GetTickCount64() - start >= milliseconds) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

void CRtspMotionAudioThread::RequestMotionEnable(bool on) {
  if (m_ended) return;
  m_motionEnabled = on ? 1 : 0;
  if (!m_stream) return;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (m_motionCallback == nullptr) return;
  const CTimeStamp now;
  // Each switch clears the mark, so the work state is told again after the next enable.
  m_workTold[0] = false;
  if (on) {
    m_motionCallback->OnEnterEnable(now);
    m_motionCallback->OnEnterConnect(now);
    TellWorkLocked(true, now);
  } else {
    m_motionCallback->OnEnterCleanup(now);
    m_motionCallback->OnEnterDisable(now);
  }
}

void CRtspMotionAudioThread::RequestAudioEnable(bool on) {
  if (m_ended) return;
  m_audioEnabled = on ? 1 : 0;
  if (!m_stream) return;
  const CTimeStamp now;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_workTold[1] = false;
    if (m_audioCallback != nullptr) {
      if (on) {
        // The thread start is reported once per listener, however often audio is switched on
        // later.
        if (!m_audioStartReported) m_audioCallback->OnAfterThreadStart(now);
        m_audioStartReported = 1;
        m_audioCallback->OnEnterEnable(now);
        m_audioCallback->OnEnterConnect(now);
      } else {
        m_audioCallback->OnEnterCleanup(now);
        m_audioCallback->OnEnterDisable(now);
      }
    }
  }
  // Into the stream without this listener's lock: the stream takes its listener lock, which
  // its own thread holds while it calls into this listener.
  m_stream->SetAudioEnable(on);
  if (on) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Told after the stream has handled the switch. If the stream has reported work for audio in
    // the meantime, the mark in m_workTold suppresses a second report.
    TellWorkLocked(false, now);
  }
}

void CRtspMotionAudioThread::DeliverMotionFrame(std::unique_ptr<CBinary> frame) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // Frames are dropped until a configuration with a real size has been delivered, so the callback
  // knows the picture size before its first frame.
  if (!m_started || m_motionCallback == nullptr || !m_motionConfigDelivered) return;
  m_motionCallback->OnAfterTakeMotionBinary(std::move(frame));
}

void CRtspMotionAudioThread::DeliverMotionConfig(const CMotionConfig& config) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_started || m_motionCallback == nullptr) return;
  // A size of 0 x 0, which OpenStream uses when none is configured, is not passed on and does not
  // open the way for frames.
  if (!config.HasResolution() || config.GetResolutionWidth() * config.GetResolutionHeight() <= 0) return;
  m_motionCallback->OnAfterChangeMotionConfig(config);
  m_motionConfigDelivered = 1;
}

void CRtspMotionAudioThread::DeliverAudioFrame(std::unique_ptr<CBinary> frame) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_started || m_audioCallback == nullptr) return;
  m_audioCallback->OnAfterTakeAudioBinary(std::move(frame));
}

void CRtspMotionAudioThread::ReportStartStates(bool motion, const CTimeStamp& time) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_started) return;
  INetworkThreadCallback* callback = motion ? static_cast<INetworkThreadCallback*>(m_motionCallback)
                                            : static_cast<INetworkThreadCallback*>(m_audioCallback);
  if (callback == nullptr) return;
  callback->OnAfterThreadStart(time);
  if (!motion) m_audioStartReported = 1;
  callback->OnEnterEnable(time);
  callback->OnEnterConnect(time);
}

void CRtspMotionAudioThread::ReportWork(bool motion, const CTimeStamp& time) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (m_started) TellWorkLocked(motion, time);
}

void CRtspMotionAudioThread::TellWorkLocked(bool motion, const CTimeStamp& time) {
  INetworkThreadCallback* callback = motion ? static_cast<INetworkThreadCallback*>(m_motionCallback)
                                            : static_cast<INetworkThreadCallback*>(m_audioCallback);
  // Slot 0 belongs to motion and slot 1 to audio. A missing callback leaves the mark unset.
  bool& told = m_workTold[motion ? 0 : 1];
  if (callback == nullptr || told) return;
  callback->OnEnterWork(time);
  told = true;
}

}  // namespace toa
