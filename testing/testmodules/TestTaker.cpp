// A live taker whose streams deliver numbered frames. Each stream thread reports start,
// enable, connect, its configuration (with one decoder parameter), work, the frames, and, once
// stopped, cleanup, disable and stop. Parameters: "Probe"; "Frames" per stream (default 3);
// "IntervalMs" between frames (default 5); "FailAfterFrames" (1: after the frames the camera
// "goes away": sleep and stop carry a CException_NetworkError and the thread ends by itself).
// Serves the retrying codes only with the code it depends on; Check is not supported.
//
// Per run (the n-th start of a stream, counted from 1 per taker), "Run<n>" scripts that run;
// the highest scripted run at or below n applies, and no script keeps the settings above. A
// script is a comma-separated list of: "frames=N"; "fps=N" (frames per second, in place of
// IntervalMs); "before" (the run fails before it enters work); "end=none" (after its frames the
// run ends by itself without an error), "end=network" or "end=camera" (it ends with a
// CException_NetworkError or a CException_CameraError "Camera went away."), "end=stall" (it
// stays in work without data: the default without FailAfterFrames); "gap=N" (N ms without data
// after the first frame); "throw" (the start throws CException_NonSupportFunc); "die" (the
// worker throws out of its body without reporting its stop); "norestart" (a medium switched on
// after a full stop of the motion-and-audio thread stays down); "split" (as a taker with one
// stream per medium: a medium not switched on during a run reports neither sleep nor stop);
// "motionfails" (motion alone ends with a CException_NetworkError after its frames, audio goes
// on); "motionbefore" (motion alone fails before it enters work); "motionafteraudio" (with
// "motionbefore": motion fails only once audio works in the run, so that a retry's failure
// count of audio never grows with motion's). After a full stop of the
// motion-and-audio thread, switching a medium on restarts the stream with only the media
// switched on since. "NoDisableOnStop" (1): a stopped stream reports cleanup and stop only, as a
// camera taker's stream thread does; "offends" (script): a medium switched off during a run
// reports cleanup and disable and then nothing more in that run, as a stream of its own would.
//
// The Image part: TakeImage waits "ImageDelayMs" (default 0), then answers as "ImageMode" says:
// "image" (default: the bytes "IMG"), "empty" (no block), "zero" (a block of 0 bytes) or
// "throw" (a CException_CameraError "Camera went away."); the first "ImageEmptyFirst" takes
// give no block.
#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/PluginExports.h"
#include "KestraLib/RetryConfig.h"
#include "KestraLib/Thread.h"
#include "TestModule.h"

#include <atomic>
#include <optional>
#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>
#include <chrono>
#include <thread>

namespace {

using namespace KestraLib;
using KestraTestModule::kRevision;
using Code = IBinaryTakerLive::enFuncCode;

enum class enEnd { Stall, None, Network, Camera };

struct CStreamSettings {
  int frames = 3;
  int intervalMs = 5;
  bool fail = false;  // the run ends after its frames with end
  enEnd end = enEnd::Stall;
  bool beforeWork = false;
  int gapMs = 0;
  bool throwOnStart = false;
  bool die = false;
  bool noRestart = false;
  bool split = false;
  bool motionFails = false;
  bool motionBefore = false;
  bool motionAfterAudio = false;
  bool offEnds = false;
  bool noDisableOnStop = false;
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

  void Rewind() { m_sent = 0; }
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
    bool ever[] = {false, false};  // switched on during this run
    const auto silent = [&](int i) { return m_settings.split && !ever[i] && !*wanted[i]; };
    m_motion.Rewind();
    m_audio.Rewind();
    const CTimeStamp start;
    for (CMedium* m : media) {
      if (m->Present()) m->Callback().OnAfterThreadStart(start);
    }
    std::optional<CException_NetworkError> failure;
    std::optional<CException_CameraError> cameraFailure;
    const std::exception* error = nullptr;
    bool connected = false;
    if (m_settings.beforeWork) {
      failure.emplace(kRevision, "TestTaker", __LINE__, L"Camera went away.");
      const CTimeStamp now;
      for (int i = 0; i < 2; ++i) {
        CMedium* m = media[i];
        if (!m->Present() || silent(i)) continue;
        m->Callback().OnEnterEnable(now);
        m->Callback().OnEnterConnect(now);
        m->Callback().OnEnterSleep(now, &*failure);
        m->Callback().OnBeforeThreadStop(now, &*failure);
      }
      return;
    }
    bool gapDone = m_settings.gapMs <= 0;
    std::optional<CException_NetworkError> motionFailure;
    bool gone[] = {false, false};  // a medium that ended by itself in this run
    while (!IsRequiredStop()) {
      for (int i = 0; i < 2; ++i) {
        CMedium& m = *media[i];
        if (!m.Present() || gone[i]) continue;
        if (i == 0 && *wanted[0] && m_settings.motionBefore) {
          if (m_settings.motionAfterAudio && !enabled[1]) continue;
          motionFailure.emplace(kRevision, "TestTaker", __LINE__, L"Motion went away.");
          const CTimeStamp now;
          m.Callback().OnEnterEnable(now);
          m.Callback().OnEnterConnect(now);
          m.Callback().OnEnterSleep(now, &*motionFailure);
          m.Callback().OnBeforeThreadStop(now, &*motionFailure);
          gone[0] = true;
          continue;
        }
        if (*wanted[i] != enabled[i]) {
          enabled[i] = *wanted[i];
          const CTimeStamp now;
          if (!enabled[i] && m_settings.offEnds) {
            m.Callback().OnEnterCleanup(now);
            m.Callback().OnEnterDisable(now);
            gone[i] = true;
            continue;
          }
          if (enabled[i]) {
            ever[i] = true;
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
        if (i == 0 && enabled[0] && !m.HasMoreFrames() && m_settings.motionFails) {
          motionFailure.emplace(kRevision, "TestTaker", __LINE__, L"Motion went away.");
          const CTimeStamp now;
          m.Callback().OnEnterSleep(now, &*motionFailure);
          m.Callback().OnBeforeThreadStop(now, &*motionFailure);
          gone[0] = true;
        }
      }
      const bool done = (!m_motion.Present() || !enabled[0] || !m_motion.HasMoreFrames()) &&
                        (!m_audio.Present() || !enabled[1] || !m_audio.HasMoreFrames());
      if (done && connected && m_settings.die) throw std::runtime_error("stream worker died");
      if (done && connected && m_settings.fail) {
        if (m_settings.end == enEnd::Network) {
          failure.emplace(kRevision, "TestTaker", __LINE__, L"Camera went away.");
          error = &*failure;
        } else if (m_settings.end == enEnd::Camera) {
          cameraFailure.emplace(kRevision, "TestTaker", __LINE__, L"Camera went away.");
          error = &*cameraFailure;
        }
        if (error) {
          const CTimeStamp now;
          for (int i = 0; i < 2; ++i) {
            if (media[i]->Present() && !silent(i)) media[i]->Callback().OnEnterSleep(now, error);
          }
        }
        break;
      }
      if (!gapDone && connected) {
        gapDone = true;
        if (WaitStopOrTimeout(DWORD(m_settings.gapMs)) != WAIT_TIMEOUT) break;
      }
      WaitStopOrTimeout(DWORD(m_settings.intervalMs));
    }
    const CTimeStamp end;
    for (int i = 0; i < 2; ++i) {
      CMedium& m = *media[i];
      if (!m.Present() || silent(i) || gone[i]) continue;
      m.Callback().OnEnterCleanup(end);
      if (enabled[i] && !m_settings.noDisableOnStop) m.Callback().OnEnterDisable(end);
      m.Callback().OnBeforeThreadStop(end, error);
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
      : m_settings(settings), m_thread(motion, motionEnabled, audio, audioEnabled, settings) {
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
  void RequestMotionEnable(bool enable) override { Enable(true, enable); }
  void RequestAudioEnable(bool enable) override { Enable(false, enable); }

 private:
  // Switching a medium on after the whole stream stopped builds the stream anew (unless the
  // script says it stays down).
  void Enable(bool motion, bool enable) {
    if (enable && !m_thread.IsRunning() && !m_settings.noRestart) {
      m_thread.RequestEnable(!motion, false);
      m_thread.RequestEnable(motion, true);
      m_thread.Start();
      return;
    }
    m_thread.RequestEnable(motion, enable);
  }

  const CStreamSettings m_settings;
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
    if (m_settings.fail) m_settings.end = enEnd::Network;
    m_settings.noDisableOnStop = KestraTestModule::FlagParameter(parameters, L"NoDisableOnStop");
    m_imageDelayMs = KestraTestModule::IntParameter(parameters, L"ImageDelayMs", 0);
    m_imageEmptyFirst = KestraTestModule::IntParameter(parameters, L"ImageEmptyFirst", 0);
    if (const auto it = parameters.find(L"ImageMode"); it != parameters.end()) m_imageMode = it->second;
    for (const auto& [key, value] : parameters) {
      if (key.rfind(L"Run", 0) == 0 && key.size() > 3) m_scripts[std::stoi(key.substr(3))] = value;
    }
    m_settings.motion = motion;
    m_settings.audio = audio;
    m_network = network;
    m_image = image;
    m_initialized = true;
  }

  void StartMotionAudioThread(std::unique_ptr<IMotionAudioThread>& thread,
                              IMotionThreadCallback* motionCallback, bool motionEnabled,
                              IAudioThreadCallback* audioCallback, bool audioEnabled) override {
    const CStreamSettings settings = NextRun();
    thread = std::make_unique<CMotionAudioThread>(motionCallback, motionEnabled, audioCallback,
                                                  audioEnabled, settings);
  }

  void StartMotionThread(std::unique_ptr<IThread>& thread, IMotionThreadCallback* callback) override {
    auto worker = std::make_unique<CStreamThread>(callback, true, nullptr, false, NextRun());
    worker->Start();
    thread = std::move(worker);
  }

  void StartAudioThread(std::unique_ptr<IThread>& thread, IAudioThreadCallback* callback) override {
    auto worker = std::make_unique<CStreamThread>(nullptr, false, callback, true, NextRun());
    worker->Start();
    thread = std::move(worker);
  }

  std::unique_ptr<IBinaryBlock> TakeImage() override {
    if (m_imageDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_imageDelayMs));
    if (m_probe) ++m_probe->calls;
    if (m_imageTakes++ < m_imageEmptyFirst || m_imageMode == L"empty") return nullptr;
    if (m_imageMode == L"throw") throw CException_CameraError(kRevision, "TestTaker", __LINE__, L"Camera went away.");
    if (m_imageMode == L"zero") return KestraTestModule::BlockOf({}, CTimeStamp());
    return KestraTestModule::BlockOf({'I', 'M', 'G'}, CTimeStamp());
  }

  bool Check() override { throw CException_NonSupportFunc(kRevision, "TestTaker", __LINE__); }

 private:
  // The settings of the next run, from its script.
  CStreamSettings NextRun() {
    const int run = ++m_runs;
    CStreamSettings settings = m_settings;
    auto it = m_scripts.upper_bound(run);
    if (it == m_scripts.begin()) return settings;
    std::wstringstream tokens(std::prev(it)->second);
    std::wstring token;
    while (std::getline(tokens, token, L',')) {
      const auto eq = token.find(L'=');
      const std::wstring name = token.substr(0, eq);
      const std::wstring value = eq == std::wstring::npos ? L"" : token.substr(eq + 1);
      if (name == L"frames") settings.frames = std::stoi(value);
      else if (name == L"fps") settings.intervalMs = 1000 / std::max(1, std::stoi(value));
      else if (name == L"before") settings.beforeWork = true;
      else if (name == L"gap") settings.gapMs = std::stoi(value);
      else if (name == L"throw") settings.throwOnStart = true;
      else if (name == L"die") settings.die = true;
      else if (name == L"norestart") settings.noRestart = true;
      else if (name == L"split") settings.split = true;
      else if (name == L"motionfails") settings.motionFails = true;
      else if (name == L"motionbefore") settings.motionBefore = true;
      else if (name == L"motionafteraudio") settings.motionAfterAudio = true;
      else if (name == L"offends") settings.offEnds = true;
      else if (name == L"end") {
        settings.fail = value != L"stall";
        settings.end = value == L"none" ? enEnd::None : value == L"camera" ? enEnd::Camera
                     : value == L"network" ? enEnd::Network : enEnd::Stall;
      }
    }
    if (settings.throwOnStart) throw CException_NonSupportFunc(kRevision, "TestTaker", __LINE__);
    return settings;
  }

  std::atomic<int> m_runs{0};
  std::map<int, std::wstring> m_scripts;
  KestraTest::CProbe* m_probe = nullptr;
  bool m_initialized = false;
  CStreamSettings m_settings;
  CNetworkConfig m_network;
  CImageConfig m_image;
  int m_imageDelayMs = 0;
  int m_imageEmptyFirst = 0;
  std::wstring m_imageMode = L"image";
  std::atomic<int> m_imageTakes{0};
};

}  // namespace

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, CTestTaker)
