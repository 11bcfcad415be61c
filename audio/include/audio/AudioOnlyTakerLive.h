// CAudioOnlyTakerLive: the live-taker object of the audio-in plug-ins. Audio streams only:
// motion, motion with audio and the check are refused, the still image is empty or refused.
// A build names its thread, revision text and refusal lines in Build:
//   static std::unique_ptr<Thread> MakeThread(network, audio, callback);  // not started
//   kRevision, kMotionAudioLine, kMotionLine, kImageLine (0: an empty image), kCheckLine.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Plugin.h"
#include "net/SocketHelpers.h"

#include <memory>

namespace audio {

template <class Build>
class CAudioOnlyTakerLive final : public KestraLib::IBinaryTakerLive {
 public:
  void StartMotionAudioThread(std::unique_ptr<KestraLib::IMotionAudioThread>&, KestraLib::IMotionThreadCallback*, bool,
                              KestraLib::IAudioThreadCallback*, bool) override {
    Refuse(Build::kMotionAudioLine);
  }
  void StartMotionThread(std::unique_ptr<KestraLib::IThread>&, KestraLib::IMotionThreadCallback*) override {
    Refuse(Build::kMotionLine);
  }
  // A new audio thread from the configurations and entries of the last Initialize, started.
  void StartAudioThread(std::unique_ptr<KestraLib::IThread>& thread, KestraLib::IAudioThreadCallback* callback) override {
    auto made = Build::MakeThread(m_networkConfig, m_audioConfig, callback);
    made->SetParameters(m_parameters);
    made->Start();
    if (thread.get() != made.get()) thread.reset();
    thread = std::move(made);
  }
  std::unique_ptr<KestraLib::IBinaryBlock> TakeImage() override {
    if constexpr (Build::kImageLine != 0) Refuse(Build::kImageLine);
    return nullptr;
  }

  using KestraLib::IBinaryTakerLive::Initialize;
  // Keeps copies of the entries and the network and audio configurations, and sets the
  // module's socket time-out to the camera's "Timeout" times 1000.
  void Initialize(const KestraLib::ParameterMap& parameters, const FuncCodeSet&, const DependMap&, const void*,
                  const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig&,
                  const KestraLib::CImageConfig&, const KestraLib::CAudioConfig& audio) override {
    if (&parameters != &m_parameters) m_parameters = parameters;
    if (&network != &m_networkConfig) m_networkConfig = network;
    if (&audio != &m_audioConfig) m_audioConfig = audio;
    ModuleSocketTimeout = m_networkConfig.GetTimeout() * 1000;
  }
  bool Check() override { Refuse(Build::kCheckLine); }

 private:
  [[noreturn]] static void Refuse(int line) { throw CException_NonSupportFunc(Build::kRevision, "BinaryTakerLive", line); }

  KestraLib::CNetworkConfig m_networkConfig;
  KestraLib::CAudioConfig m_audioConfig;
  KestraLib::ParameterMap m_parameters;
};

}  // namespace audio
