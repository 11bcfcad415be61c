// A live taker whose streams deliver numbered frames. Each stream thread reports start,
// enable, connect, its configuration (with one decoder parameter), work, the frames, and, once
// stopped, cleanup, disable and stop. Parameters: "Probe"; "Frames" per stream (default 3);
// "IntervalMs" between frames (default 5); "FailAfterFrames" (1: after the frames the camera
// "goes away": sleep and stop carry a CException_NetworkError and the thread ends by itself).
// Serves the retrying codes only with the code it depends on; Check is not supported.
#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/PluginExports.h"
#include "KestraLib/RetryConfig.h"
#include "KestraLib/Thread.h"
#include "TestModule.h"

#include <atomic>
#include <optional>

namespace {

using namespace KestraLib;
using KestraTestModule::kRevision;
using Code = IBinaryTakerLive::enFuncCode;

struct CStreamSettings {
  int frames = 3;
  int intervalMs = 5;
  bool fail = false;
  CMotionConfig motion;
  CAudioConfig audio;
};

// One medium of a stream: its callback and what it announces and sends.
class CMedium {
 public:
  CMedium(INetworkThreadCallback* callback, IMotionThreadCallback* motion,
          IAudioThreadCallback* audio, const CStreamSettings& settings, std::uint8_t tag)
      : m_callback(callback), m_motion(motion), m_audio(audio), m_settings(settings), m_tag(tag) {}

  bool Present() const { return m_callback != nullptr; }
  INetworkThreadCallback& Callback() { return *m_callback; }

  void AnnounceConfig() {
    TextMap params{{L"test-param", m_tag == 'M' ? L"motion" : L"audio"}};
    if (m_motion) m_motion->OnAfterChangeMotionConfig(CMotionConfig(m_settings.motion, params));
    if (m_audio) m_audio->OnAfterChangeAudioConfig(CAudioConfig(m_settings.audio, params));
  }

  bool HasMoreFrames() const { return m_sent < m_settings.frames; }

  // Frame k holds: the medium tag, k, and k + 1 more bytes of k.
  void SendFrame() {
    const int k = m_sent++;
    std::vector<std::uint8_t> bytes{m_tag, std::uint8_t(k)};
    bytes.insert(bytes.end(), std::size_t(k + 1), std::uint8_t(k));
    const CTimeStamp now;
    auto frame = CBinary::FromBlock(KestraTestModule::BlockOf(bytes, now));
    if (m_motion) m_motion->OnAfterTakeMotionBinary(std::move(frame));
    if (m_audio) m_audio->OnAfterTakeAudioBinary(std::move(frame));
  }

 private:
  INetworkThreadCallback* m_callback;
  IMotionThreadCallback* m_motion;
  IAudioThreadCallback* m_audio;
  const CStreamSettings& m_settings;
  std::uint8_t m_tag;
  int m_sent = 0;
};

// One stream thread carrying one or two media.
class CStreamThread final : public CWorkerThread {
 public:
  CStreamThread(IMotionThreadCallback* motion, bool motionEnabled, IAudioThreadCallback* audio,
                bool audioEnabled, const CStreamSettings& settings)
      : m_settings(settings),
        m_motion(motion, motion, nullptr, m_settings, 'M'),
        m_audio(audio, nullptr, audio, m_settings, 'A'),
        m_motionEnabled(motionEnabled),
        m_audioEnabled(audioEnabled) {}

  // The owner stops and waits before destroying; this keeps a careless owner safe too.
  ~CStreamThread() override { StopAndJoin(); }

  // Switches a medium of the running stream; any thread may call it.
  void RequestEnable(bool motion, bool enable) { (motion ? m_motionEnabled : m_audioEnabled) = enable; }

 protected:
  void ThreadMain() override {
    CMedium* media[] = {&m_motion, &m_audio};
    std::atomic<bool>* wanted[] = {&m_motionEnabled, &m_audioEnabled};
    bool enabled[] = {false, false};
    const CTimeStamp start;
    for (CMedium* m : media) {
      if (m->Present()) m->Callback().OnAfterThreadStart(start);
    }
    std::optional<CException_NetworkError> failure;
    bool connected = false;
    while (!IsRequiredStop()) {
      for (int i = 0; i < 2; ++i) {
        CMedium& m = *media[i];
        if (!m.Present()) continue;
        if (*wanted[i] != enabled[i]) {
          enabled[i] = *wanted[i];
          const CTimeStamp now;
          if (enabled[i]) {
            m.Callback().OnEnterEnable(now);
            m.Callback().OnEnterConnect(now);
            m.AnnounceConfig();
            m.Callback().OnEnterWork(now);
            connected = true;
          } else {
            m.Callback().OnEnterDisable(now);
          }
        }
        if (enabled[i] && m.HasMoreFrames()) m.SendFrame();
      }
      const bool done = (!m_motion.Present() || !enabled[0] || !m_motion.HasMoreFrames()) &&
                        (!m_audio.Present() || !enabled[1] || !m_audio.HasMoreFrames());
      if (done && connected && m_settings.fail) {
        failure.emplace(kRevision, "TestTaker", __LINE__, L"Camera went away.");
        const CTimeStamp now;
        for (CMedium* m : media) {
          if (m->Present()) m->Callback().OnEnterSleep(now, &*failure);
        }
        break;
      }
      WaitStopOrTimeout(DWORD(m_settings.intervalMs));
    }
    const CTimeStamp end;
    for (int i = 0; i < 2; ++i) {
      CMedium& m = *media[i];
      if (!m.Present()) continue;
      m.Callback().OnEnterCleanup(end);
      if (enabled[i]) m.Callback().OnEnterDisable(end);
      m.Callback().OnBeforeThreadStop(end, failure ? &*failure : nullptr);
    }
  }

 private:
  const CStreamSettings m_settings;
  CMedium m_motion;
  CMedium m_audio;
  std::atomic<bool> m_motionEnabled;
  std::atomic<bool> m_audioEnabled;
};

class CMotionAudioThread final : public IMotionAudioThread {
 public:
  CMotionAudioThread(IMotionThreadCallback* motion, bool motionEnabled, IAudioThreadCallback* audio,
                     bool audioEnabled, const CStreamSettings& settings)
      : m_thread(motion, motionEnabled, audio, audioEnabled, settings) {
    m_thread.Start();
  }
  ~CMotionAudioThread() override {
    m_thread.RequestStop();
    m_thread.BlockWhileRunning(INFINITE);
  }
  void RequestStop() override { m_thread.RequestStop(); }
  bool IsRequiredStop() const override { return m_thread.IsRequiredStop(); }
  void BlockWhileRunning(DWORD milliseconds) override { m_thread.BlockWhileRunning(milliseconds); }
  bool IsRunning() const override { return m_thread.IsRunning(); }
  void RequestMotionEnable(bool enable) override { m_thread.RequestEnable(true, enable); }
  void RequestAudioEnable(bool enable) override { m_thread.RequestEnable(false, enable); }

 private:
  CStreamThread m_thread;
};

class CTestTaker final : public IBinaryTakerLive {
 public:
  ~CTestTaker() override {
    if (m_probe) ++m_probe->deleted;
  }

  using IBinaryTakerLive::Initialize;
  void Initialize(const ParameterMap& parameters, const FuncCodeSet& serve,
                  const DependMap& depends, const void*, const CNetworkConfig& network,
                  const CMotionConfig& motion, const CImageConfig& image,
                  const CAudioConfig& audio) override {
    if (m_initialized) {
      throw CException_LogicError(kRevision, "TestTaker", __LINE__, L"Initialize twice.");
    }
    const std::pair<Code, Code> retrying[] = {{Code::MotionRetry, Code::Motion},
                                              {Code::AudioRetry, Code::Audio},
                                              {Code::MotionAudioRetry, Code::MotionAudio}};
    for (const auto& [code, needed] : retrying) {
      if (serve.count(code) && !depends.count(needed)) {
        throw CException_CannotAccessDependFunc(kRevision, "TestTaker", __LINE__);
      }
    }
    m_probe = KestraTest::ProbeFrom(parameters);
    if (m_probe) ++m_probe->initialized;
    m_settings.frames = KestraTestModule::IntParameter(parameters, L"Frames", 3);
    m_settings.intervalMs = KestraTestModule::IntParameter(parameters, L"IntervalMs", 5);
    m_settings.fail = KestraTestModule::FlagParameter(parameters, L"FailAfterFrames");
    m_settings.motion = motion;
    m_settings.audio = audio;
    m_network = network;
    m_image = image;
    m_initialized = true;
  }

  void StartMotionAudioThread(std::unique_ptr<IMotionAudioThread>& thread,
                              IMotionThreadCallback* motionCallback, bool motionEnabled,
                              IAudioThreadCallback* audioCallback, bool audioEnabled) override {
    thread = std::make_unique<CMotionAudioThread>(motionCallback, motionEnabled, audioCallback,
                                                  audioEnabled, m_settings);
  }

  void StartMotionThread(std::unique_ptr<IThread>& thread, IMotionThreadCallback* callback) override {
    auto worker = std::make_unique<CStreamThread>(callback, true, nullptr, false, m_settings);
    worker->Start();
    thread = std::move(worker);
  }

  void StartAudioThread(std::unique_ptr<IThread>& thread, IAudioThreadCallback* callback) override {
    auto worker = std::make_unique<CStreamThread>(nullptr, false, callback, true, m_settings);
    worker->Start();
    thread = std::move(worker);
  }

  std::unique_ptr<IBinaryBlock> TakeImage() override {
    if (m_probe) ++m_probe->calls;
    return KestraTestModule::BlockOf({'I', 'M', 'G'}, CTimeStamp());
  }

  bool Check() override { throw CException_NonSupportFunc(kRevision, "TestTaker", __LINE__); }

 private:
  KestraTest::CProbe* m_probe = nullptr;
  bool m_initialized = false;
  CStreamSettings m_settings;
  CNetworkConfig m_network;
  CImageConfig m_image;
};

}  // namespace

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, CTestTaker)
