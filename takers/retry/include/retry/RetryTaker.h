// The taker object of the retrying plug-ins: it speaks no camera protocol. Initialised with the
// parts that serve Motion, Audio or MotionAudio, its start functions return the plug-in's
// retrying threads over them. Each plug-in gives its thread classes and the lines of its
// exceptions.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/RetryConfig.h"
#include "KestraLib/ThrowSite.h"

#include <memory>

namespace LiveRetry {

// Where the taker's exceptions come from.
struct CRetryTakerSites {
  KestraLib::CThrowSite site;
  // This and the numbers below are the line values handed to the exceptions, one per refusal, so
  // that a caller can tell the cases apart.
  int initializeTwice;
  int noMotionAudioPart, noMotionPart, noAudioPart;  // Initialize
  int motionAudioUninitialized, motionAudioUnsupported;
  int motionUninitialized, motionUnsupported;
  int audioUninitialized, audioUnsupported;
  int takeImage, check;
};

// The thread classes are created with the part, the client's callback, the retry configuration and
// the network configuration, in that order; the motion-and-audio class takes two callbacks, each
// followed by its enable flag.
template <class MotionAudioThread, class MotionThread, class AudioThread>
class CRetryTaker : public KestraLib::IBinaryTakerLive {
 public:
  explicit CRetryTaker(const CRetryTakerSites& sites) : m_sites(sites) {}

  void StartMotionAudioThread(std::unique_ptr<KestraLib::IMotionAudioThread>& thread,
                              KestraLib::IMotionThreadCallback* motionCallback, bool motionEnabled,
                              KestraLib::IAudioThreadCallback* audioCallback, bool audioEnabled) override {
    // Checked first, because m_impl is null until an Initialize succeeds and the next line reads
    // through it.
    if (!m_impl) Site().template Throw<KestraLib::CException_LogicError>(m_sites.motionAudioUninitialized, L"未初期化");
    if (!m_impl->motionAudio) throw CException_NonSupportFunc(Site().revision, Site().source, m_sites.motionAudioUnsupported);
    // Built in a local first: if the constructor throws, the caller's thread stays as it was. On
    // success the new thread already exists when the assignment destroys an old one.
    auto fresh = std::make_unique<MotionAudioThread>(m_impl->motionAudio, motionCallback, motionEnabled, audioCallback,
                                                     audioEnabled, m_impl->retry, m_impl->network);
    thread = std::move(fresh);
  }

  void StartMotionThread(std::unique_ptr<KestraLib::IThread>& thread,
                         KestraLib::IMotionThreadCallback* callback) override {
    if (!m_impl) Site().template Throw<KestraLib::CException_LogicError>(m_sites.motionUninitialized, L"未初期化");
    // Null means that MotionRetry was not among the served codes, even if the depend map held a
    // Motion part.
    if (!m_impl->motion) throw CException_NonSupportFunc(Site().revision, Site().source, m_sites.motionUnsupported);
    auto fresh = std::make_unique<MotionThread>(m_impl->motion, callback, m_impl->retry, m_impl->network);
    thread = std::move(fresh);
  }

  void StartAudioThread(std::unique_ptr<KestraLib::IThread>& thread, KestraLib::IAudioThreadCallback* callback) override {
    if (!m_impl) Site().template Throw<KestraLib::CException_LogicError>(m_sites.audioUninitialized, L"未初期化");
    if (!m_impl->audio) throw CException_NonSupportFunc(Site().revision, Site().source, m_sites.audioUnsupported);
    auto fresh = std::make_unique<AudioThread>(m_impl->audio, callback, m_impl->retry, m_impl->network);
    thread = std::move(fresh);
  }

  std::unique_ptr<KestraLib::IBinaryBlock> TakeImage() override {
    // Refused whether or not the taker is initialised.
    throw CException_NonSupportFunc(Site().revision, Site().source, m_sites.takeImage);
  }

  void Initialize(const KestraLib::ParameterMap& parameters, const FuncCodeSet& serve, const DependMap& depends,
                  const void* reserved, const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                  const KestraLib::CImageConfig& image, const KestraLib::CAudioConfig& audio) override {
    // A caller without a retry configuration gets the default one.
    Initialize(parameters, serve, depends, reserved, network, motion, image, audio, KestraLib::CRetryConfig());
  }

  // Uses only the served codes, the depend parts, the network and the retry configuration. An
  // empty serve set succeeds too, and then all three start functions throw the unsupported error.
  void Initialize(const KestraLib::ParameterMap&, const FuncCodeSet& serve, const DependMap& depends, const void*,
                  const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig&, const KestraLib::CImageConfig&,
                  const KestraLib::CAudioConfig&, const KestraLib::CRetryConfig& retry) override {
    using Code = enFuncCode;
    if (m_impl) Site().template Throw<KestraLib::CException_LogicError>(m_sites.initializeTwice, L"重複初期化");
    // Filled aside and moved into m_impl last, so a refused call leaves the taker uninitialised
    // and Initialize may be called again.
    auto impl = std::make_unique<Impl>();
    // Pairs a served retry code with the plain code its part must provide, the member that
    // receives the part and the line to report when it is missing. For example, serving AudioRetry
    // needs an Audio part.
    const struct {
      Code serves, needs;
      KestraLib::IBinaryTakerLive* Impl::*part;
      int line;
    } rows[] = {{Code::MotionAudioRetry, Code::MotionAudio, &Impl::motionAudio, m_sites.noMotionAudioPart},
                {Code::MotionRetry, Code::Motion, &Impl::motion, m_sites.noMotionPart},
                {Code::AudioRetry, Code::Audio, &Impl::audio, m_sites.noAudioPart}};
    // The rows are tried in order, so with several parts missing the first one in the table is
    // reported.
    for (const auto& row : rows) {
      if (!serve.count(row.serves)) continue;
      // A missing entry and an entry holding null are treated alike: both end in the exception
      // below.
      const auto it = depends.find(row.needs);
      (*impl).*row.part = it == depends.end() ? nullptr : it->second;
      if (!((*impl).*row.part)) throw CException_CannotAccessDependFunc(Site().revision, Site().source, row.line);
    }
    impl->retry = retry;
    impl->network = network;
    m_impl = std::move(impl);
  }

  bool Check() override { throw CException_NonSupportFunc(Site().revision, Site().source, m_sites.check); }

 private:
  const KestraLib::CThrowSite& Site() const { return m_sites.site; }

  // The parts serving the depend codes (null when not served), and copies of the retry and
  // network configurations.
  struct Impl {
    // Plain pointers that the taker never deletes; the parts must outlive it and the threads
    // started over them.
    KestraLib::IBinaryTakerLive* motion = nullptr;
    KestraLib::IBinaryTakerLive* audio = nullptr;
    KestraLib::IBinaryTakerLive* motionAudio = nullptr;
    KestraLib::CRetryConfig retry;
    KestraLib::CNetworkConfig network;
  };

  // Held by reference, so the sites object must outlive the taker.
  const CRetryTakerSites& m_sites;
  std::unique_ptr<Impl> m_impl;  // null until an Initialize succeeds
};

}  // namespace LiveRetry
