// CBinaryTakerLive of the still-image takers: TakeImage only (every start throws
// CException_NonSupportFunc, Check answers false). Initialize keeps the options, the
// transport and the network and image configurations (ImageTakerConfig, which sets the
// module's socket time-out); the first TakeImage makes the picture fetcher, which keeps its
// cookie for the taker's life. "Https" and "RtpOverHttps" (exactly) choose TLS.
#pragma once

#include "KestraLib/CriticalSection.h"
#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Plugin.h"
#include "platform/export.h"
#include "platform/trace.h"
#include "still/StaticImageObject.h"

#include <memory>
#include <mutex>

// The network and image configurations a taker works with; making one sets the module's
// socket time-out to the camera's Timeout times 1000.
class ImageTakerConfig {
 public:
  ImageTakerConfig(const KestraLib::CNetworkConfig& network, const KestraLib::CImageConfig& image);
  KestraLib::CNetworkConfig m_network;
  KestraLib::CImageConfig m_image;
};

// What distinguishes the three takers.
struct CStillTakerRules {
  still::Variant variant;
  const char* takerRevision;      // of BinaryTakerLive
  int motionAudioLine, motionLine, audioLine;
  const char* fetcherRevision;    // of StaticImageObject (mapped errors)
  bool tlsCapable;
};

// The two exports of a still-image taker module, tracing their names to the debugger output.
#define KESTRA_STILL_TAKER_EXPORTS(rules)                                          \
  KESTRA_EXPORT_C KestraLib::IBinaryTakerLive* CreateBinaryTakerLive() {           \
    platform::OutputDebugString("CreateBinaryTakerLive\n");                       \
    try {                                                                          \
      return new CBinaryTakerLive(rules);                                          \
    } catch (...) {                                                                \
      return nullptr;                                                              \
    }                                                                              \
  }                                                                                \
  KESTRA_EXPORT_C void DeleteBinaryTakerLive(KestraLib::IBinaryTakerLive* taker) { \
    platform::OutputDebugString("DeleteBinaryTakerLive\n");                       \
    delete taker;                                                                  \
  }

class CBinaryTakerLive final : public KestraLib::IBinaryTakerLive {
 public:
  explicit CBinaryTakerLive(const CStillTakerRules& rules) : m_rules(rules) {}
  ~CBinaryTakerLive() override;

  void StartMotionAudioThread(std::unique_ptr<KestraLib::IMotionAudioThread>& thread,
                              KestraLib::IMotionThreadCallback* motionCallback, bool motionEnabled,
                              KestraLib::IAudioThreadCallback* audioCallback, bool audioEnabled) override;
  void StartMotionThread(std::unique_ptr<KestraLib::IThread>& thread,
                         KestraLib::IMotionThreadCallback* callback) override;
  void StartAudioThread(std::unique_ptr<KestraLib::IThread>& thread, KestraLib::IAudioThreadCallback* callback) override;
  std::unique_ptr<KestraLib::IBinaryBlock> TakeImage() override;

  using KestraLib::IBinaryTakerLive::Initialize;
  void Initialize(const KestraLib::ParameterMap& parameters, const FuncCodeSet& serve, const DependMap& depends,
                  const void* reserved, const KestraLib::CNetworkConfig& network,
                  const KestraLib::CMotionConfig& motion, const KestraLib::CImageConfig& image,
                  const KestraLib::CAudioConfig& audio) override;
  bool Check() override { return false; }

 private:
  CStillTakerRules m_rules;
  std::unique_ptr<ImageTakerConfig> m_config;
  std::wstring m_transport;
  std::unique_ptr<CStaticImageObject> m_fetcher;
  KestraLib::ParameterMap m_options;
  std::mutex m_lock;
};
