#include "BinaryTakerLive.h"

#include "KestraLib/NetworkConfig.h"
#include "KestraLib/RetryConfig.h"
#include "KestraLib/ThrowSite.h"
#include "MotionAudioThread.h"
#include "MotionThread.h"

namespace LiveRetryOneSession {

using namespace KestraLib;
using Code = IBinaryTakerLive::enFuncCode;

namespace {
constexpr CThrowSite kSite{"$Rev: 2329 $", "./BinaryTakerLive.cpp"};

// The part serving needed, or null when the map lacks it or holds a null part.
IBinaryTakerLive* Part(const IBinaryTakerLive::DependMap& depends, Code needed) {
  const auto it = depends.find(needed);
  return it == depends.end() ? nullptr : it->second;
}
}  // namespace

struct CBinaryTakerLive::Impl {
  IBinaryTakerLive* motion = nullptr;
  IBinaryTakerLive* audio = nullptr;
  IBinaryTakerLive* motionAudio = nullptr;
  CRetryConfig retry;
  CNetworkConfig network;
};

CBinaryTakerLive::CBinaryTakerLive() = default;
CBinaryTakerLive::~CBinaryTakerLive() = default;

void CBinaryTakerLive::Initialize(const ParameterMap& parameters, const FuncCodeSet& serve, const DependMap& depends,
                                  const void* reserved, const CNetworkConfig& network, const CMotionConfig& motion,
                                  const CImageConfig& image, const CAudioConfig& audio) {
  Initialize(parameters, serve, depends, reserved, network, motion, image, audio, CRetryConfig());
}

void CBinaryTakerLive::Initialize(const ParameterMap&, const FuncCodeSet& serve, const DependMap& depends,
                                  const void*, const CNetworkConfig& network, const CMotionConfig&,
                                  const CImageConfig&, const CAudioConfig&, const CRetryConfig& retry) {
  if (m_impl) kSite.Throw<CException_LogicError>(89, L"重複初期化");
  auto impl = std::make_unique<Impl>();
  if (serve.count(Code::MotionAudioRetry)) {
    impl->motionAudio = Part(depends, Code::MotionAudio);
    if (!impl->motionAudio) throw CException_CannotAccessDependFunc(kSite.revision, kSite.source, 103);
  }
  if (serve.count(Code::MotionRetry)) {
    impl->motion = Part(depends, Code::Motion);
    if (!impl->motion) throw CException_CannotAccessDependFunc(kSite.revision, kSite.source, 114);
  }
  if (serve.count(Code::AudioRetry)) {
    impl->audio = Part(depends, Code::Audio);
    if (!impl->audio) throw CException_CannotAccessDependFunc(kSite.revision, kSite.source, 125);
  }
  impl->retry = retry;
  impl->network = network;
  m_impl = std::move(impl);
}

void CBinaryTakerLive::StartMotionAudioThread(std::unique_ptr<IMotionAudioThread>& thread,
                                              IMotionThreadCallback* motionCallback, bool motionEnabled,
                                              IAudioThreadCallback* audioCallback, bool audioEnabled) {
  if (!m_impl) kSite.Throw<CException_LogicError>(150, L"未初期化");
  if (!m_impl->motionAudio) throw CException_NonSupportFunc(kSite.revision, kSite.source, 153);
  auto fresh = std::make_unique<CMotionAudioThread>(m_impl->motionAudio, motionCallback, motionEnabled, audioCallback,
                                                    audioEnabled, m_impl->retry, m_impl->network);
  thread = std::move(fresh);
}

void CBinaryTakerLive::StartMotionThread(std::unique_ptr<IThread>& thread, IMotionThreadCallback* callback) {
  if (!m_impl) kSite.Throw<CException_LogicError>(173, L"未初期化");
  if (!m_impl->motion) throw CException_NonSupportFunc(kSite.revision, kSite.source, 176);
  auto fresh = std::make_unique<CMotionThread>(m_impl->motion, callback, m_impl->retry, m_impl->network);
  thread = std::move(fresh);
}

void CBinaryTakerLive::StartAudioThread(std::unique_ptr<IThread>& thread, IAudioThreadCallback* callback) {
  if (!m_impl) kSite.Throw<CException_LogicError>(193, L"未初期化");
  if (!m_impl->audio) throw CException_NonSupportFunc(kSite.revision, kSite.source, 196);
  auto fresh = std::make_unique<CAudioThread>(m_impl->audio, callback, m_impl->retry, m_impl->network);
  thread = std::move(fresh);
}

std::unique_ptr<IBinaryBlock> CBinaryTakerLive::TakeImage() {
  throw CException_NonSupportFunc(kSite.revision, kSite.source, 206);
}

bool CBinaryTakerLive::Check() { throw CException_NonSupportFunc(kSite.revision, kSite.source, 213); }

}  // namespace LiveRetryOneSession
