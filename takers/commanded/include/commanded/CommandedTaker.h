// The taker object and the running acquisition of the commanded takers, for a stream thread
// type of theirs. `Line` gives the thread (`Line::Thread`), how a thread is made
// (`Line::Make`) and whether "SplitAudioVideo" "False" may put both media on one thread
// (`Line::kSingleThreadLayout`; the Sx line always gives each medium its own thread).
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Plugin.h"
#include "net/KeyValueString.h"
#include "net/SocketHelpers.h"
#include "platform/socket.h"
#include "platform/tick.h"
#include "rtsp/RtspMotionAudioThread.h"
#include "rtsp/RtspSession.h"

#include <strings.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace commanded {

// Runs one live acquisition as one or two stream threads, and gives the taker object that makes
// such acquisitions. Initialize stores the configurations, and a start call then checks the motion
// format, builds the acquisition, has SetModelParameters choose the layout and create the threads,
// and calls StartThreads. That order matters, because StartThreads only starts threads that
// already exist. Later enable requests either flip a flag on the shared thread or replace or stop
// the medium's own thread. Threads made by one acquisition all point to its single first-report
// object.
template <class Line>
class CCommandedMotionAudioThread final : public KestraLib::IMotionAudioThread {
 public:
  using Thread = typename Line::Thread;
  using ParameterMap = std::map<std::wstring, std::wstring>;

  CCommandedMotionAudioThread(const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                              KestraLib::IMotionThreadCallback* motionCallback, const KestraLib::CAudioConfig& audio,
                              KestraLib::IAudioThreadCallback* audioCallback, bool motionEnabled, bool audioEnabled)
      : m_network(network), m_motion(motion), m_pMotionCallback(motionCallback), m_audio(audio),
        m_pAudioCallback(audioCallback), m_bMotionEnabled(motionEnabled), m_bAudioEnabled(audioEnabled) {
    // Paired with the WSACleanup in the destructor, so each acquisition holds its own socket
    // start-up for as long as it lives.
    platform::WSAStartup(0x0202, nullptr);
  }
  // Each stream thread's destructor stops and joins it first.
  ~CCommandedMotionAudioThread() override {
    // The explicit resets are needed: the thread pointers are declared before m_firstReport, so
    // implicit destruction would end the threads only after the report they point to, and after
    // WSACleanup.
    m_pSingle.reset();
    m_pVideo.reset();
    m_pAudio.reset();
    platform::WSACleanup();
  }

  // Picks the layout and creates the threads without starting them. The map is kept because Enable
  // may build another thread from it later.
  void SetModelParameters(const ParameterMap& parameters) {
    if (&parameters != &m_parameters) m_parameters = parameters;
    // Read by every line; only a line with the single-thread layout acts on it.
    const bool single = strcasecmp(GetKeyValueString(L"SplitAudioVideo", m_parameters).c_str(), "False") == 0;
    // With "False" on a line whose kSingleThreadLayout is true, this is !(true && true), so one
    // thread serves both media. Any other text, or a line without that layout, gives the split.
    m_bSplit = !(single && Line::kSingleThreadLayout);
    if (m_bSplit) {
      // A medium that is disabled here gets no thread; a later enable request creates it.
      if (m_bMotionEnabled) m_pVideo = MakeThread(1);
      if (m_bAudioEnabled) m_pAudio = MakeThread(2);
    } else {
      // Made even when both media are disabled, since in this layout the flags, not the thread's
      // existence, carry the enable state.
      m_pSingle = MakeThread(3);
    }
  }

  void StartThreads() {
    if (m_pSingle) {
      // Copied before Start, so the thread finds the requested state from its first step.
      m_pSingle->m_bAudioEnabled = m_bAudioEnabled.load();
      m_pSingle->m_bMotionEnabled = m_bMotionEnabled.load();
      m_pSingle->Start();
    }
    if (m_pVideo) m_pVideo->Start();
    if (m_pAudio) m_pAudio->Start();
  }

  void RequestStop() override {
    // Pointers of the layout not in use are null, hence the test. This only asks for the stop;
    // waiting is left to BlockWhileRunning or the destructor.
    for (Thread* t : {m_pSingle.get(), m_pVideo.get(), m_pAudio.get()})
      if (t) t->RequestStop();
  }
  bool IsRequiredStop() const override { return false; }
  bool IsRunning() const override {
    for (Thread* t : {m_pSingle.get(), m_pVideo.get(), m_pAudio.get()})
      if (t && t->IsRunning()) return true;
    return false;
  }
  void BlockWhileRunning(KestraLib::DWORD milliseconds) override {
    // Each thread is given the full time in turn, so two split threads with 500 ms each can add up
    // to about 1000 ms.
    for (Thread* t : {m_pSingle.get(), m_pVideo.get(), m_pAudio.get()})
      if (t) t->BlockWhileRunning(milliseconds);
  }
  void RequestMotionEnable(bool enable) override { Enable(true, enable); }
  void RequestAudioEnable(bool enable) override { Enable(false, enable); }

  CFirstSenderReport* FirstSenderReport() { return &m_firstReport; }
  Thread* SingleThread() const { return m_pSingle.get(); }
  Thread* VideoThread() const { return m_pVideo.get(); }
  Thread* AudioThread() const { return m_pAudio.get(); }
  bool IsSplit() const { return m_bSplit; }

 private:
  std::unique_ptr<Thread> MakeThread(int mediaMode) {
    // The mode is a bit mask, 1 for video and 2 for audio: mode 3 passes both callbacks, while
    // mode 2 passes a null motion callback.
    auto thread = Line::Make(m_network, m_motion, (mediaMode & 1) ? m_pMotionCallback : nullptr, m_audio,
                             (mediaMode & 2) ? m_pAudioCallback : nullptr);
    thread->m_pFirstReport = &m_firstReport;
    thread->ReadCommandSet(m_parameters, mediaMode);
    return thread;
  }

  void Enable(bool video, bool enable) {
    if (video) m_bMotionEnabled = enable;
    else m_bAudioEnabled = enable;
    if (!m_bSplit) {
      // The shared thread keeps running for the other medium, so only its flag changes.
      if (m_pSingle) (video ? m_pSingle->m_bMotionEnabled : m_pSingle->m_bAudioEnabled) = enable;
      return;
    }
    std::unique_ptr<Thread>& slot = video ? m_pVideo : m_pAudio;
    if (enable) {
      // Read before the reset empties the slot. It is true even if the old thread had already been
      // stopped by a disable, as that one stays in the slot.
      const bool restart = slot != nullptr;
      slot.reset();  // stops and joins the old stream thread
      slot = MakeThread(video ? 1 : 2);
      slot->m_bRestart = restart;
      slot->Start();
    } else if (slot) {
      // Set before the stop request, so the flag is already in place when the thread reacts to the
      // stop.
      slot->m_bDisable = true;
      slot->RequestStop();
    }
  }

  std::unique_ptr<Thread> m_pSingle, m_pVideo, m_pAudio;
  KestraLib::CNetworkConfig m_network;
  KestraLib::CMotionConfig m_motion;
  KestraLib::IMotionThreadCallback* m_pMotionCallback;
  KestraLib::CAudioConfig m_audio;
  KestraLib::IAudioThreadCallback* m_pAudioCallback;
  bool m_bSplit = true;
  std::atomic<bool> m_bMotionEnabled;
  std::atomic<bool> m_bAudioEnabled;
  ParameterMap m_parameters;
  CFirstSenderReport m_firstReport;
};

// The live-taker object: each start gives a running acquisition of the line; the still image
// and the check are not supported.
template <class Line>
class CCommandedTakerLive final : public KestraLib::IBinaryTakerLive {
 public:
  using Acquisition = CCommandedMotionAudioThread<Line>;

  void StartMotionAudioThread(std::unique_ptr<KestraLib::IMotionAudioThread>& thread,
                              KestraLib::IMotionThreadCallback* motionCallback, bool motionEnabled,
                              KestraLib::IAudioThreadCallback* audioCallback, bool audioEnabled) override {
    auto made = Start(motionCallback, motionEnabled, audioCallback, audioEnabled, kLineMotionAudio);
    // The new acquisition is already running when the old one is destroyed. If Start throws, this
    // point is not reached and the caller keeps the old thread.
    thread.reset();
    thread = std::move(made);
  }
  void StartMotionThread(std::unique_ptr<KestraLib::IThread>& thread,
                         KestraLib::IMotionThreadCallback* callback) override {
    auto made = Start(callback, true, nullptr, false, kLineMotion);
    thread.reset();
    thread = std::move(made);
  }
  void StartAudioThread(std::unique_ptr<KestraLib::IThread>& thread,
                        KestraLib::IAudioThreadCallback* callback) override {
    auto made = Start(nullptr, false, callback, true, kLineAudio);
    thread.reset();
    thread = std::move(made);
  }
  std::unique_ptr<KestraLib::IBinaryBlock> TakeImage() override {
    throw MakeNonSupportFuncError(kSource, kRevision, kLineImage);
  }
  bool Check() override { throw MakeNonSupportFuncError(kSource, kRevision, kLineCheck); }

  using KestraLib::IBinaryTakerLive::Initialize;
  // Copies the parameter map and the configurations; sets the module's socket time-out
  // ("Timeout" x 1000) and RTP buffer size ("BufSize").
  void Initialize(const KestraLib::ParameterMap& parameters, const FuncCodeSet&, const DependMap&, const void*,
                  const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                  const KestraLib::CImageConfig&, const KestraLib::CAudioConfig& audio) override {
    if (&parameters != &m_parameters) m_parameters = parameters;
    if (&network != &m_network) m_network = network;
    // Reads the copy made just above, so it must follow it. A time-out of 5 becomes 5000; both
    // values are module-wide, so the latest Initialize applies to all takers of the module.
    ModuleSocketTimeout = m_network.GetTimeout() * 1000;
    ModuleRtpBufferSize = m_network.GetBufSize();
    if (&motion != &m_motion) m_motion = motion;
    if (&audio != &m_audio) m_audio = audio;
  }

 private:
  static constexpr const char* kSource = "BinaryTakerLive";
  static constexpr const char* kRevision = "$Rev: 171 $";
  static constexpr int kLineMotionAudio = 97, kLineMotion = 67, kLineAudio = 123, kLineImage = 138, kLineCheck = 131;

  std::unique_ptr<Acquisition> Start(KestraLib::IMotionThreadCallback* motionCallback, bool motionEnabled,
                                     KestraLib::IAudioThreadCallback* audioCallback, bool audioEnabled, int line) {
    const std::wstring format = m_motion.GetFormat();
    // The match is exact and case-sensitive, and it also applies to audio-only starts. Checking
    // first means nothing has been created when it throws.
    if (format != L"Mpeg4" && format != L"H264") throw MakeNonSupportFuncError(kSource, kRevision, line);
    auto made = std::make_unique<Acquisition>(m_network, m_motion, motionCallback, m_audio, audioCallback,
                                              motionEnabled, audioEnabled);
    made->SetModelParameters(m_parameters);
    made->StartThreads();
    return made;
  }

  KestraLib::ParameterMap m_parameters;
  KestraLib::CNetworkConfig m_network;
  KestraLib::CMotionConfig m_motion;
  KestraLib::CAudioConfig m_audio;
};

}  // namespace commanded
