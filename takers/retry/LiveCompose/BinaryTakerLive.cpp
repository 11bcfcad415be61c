/*
 * Serves combined motion and audio by pairing two other takers supplied by the caller. Initialize
 * picks the pair from the dependency map and must succeed once before StartMotionAudioThread,
 * which hands both takers to a new CMotionAudioThread. The separate threads, the still image and
 * the check throw as unsupported.
 */
#include "BinaryTakerLive.h"

#include "KestraLib/ThrowSite.h"
#include "MotionAudioThread.h"

namespace LiveCompose {

using namespace KestraLib;
using Code = IBinaryTakerLive::enFuncCode;

namespace {
constexpr CThrowSite kSite{"$Rev: 227 $", "./BinaryTakerLive.cpp"};

// A missing entry and a null one are treated alike. The pointer stays the caller's, so the
// dependencies must outlive this object and its threads.
IBinaryTakerLive* Part(const IBinaryTakerLive::DependMap& depends, Code needed, int line) {
  const auto it = depends.find(needed);
  if (it == depends.end() || !it->second) {
    throw IBinaryTakerLive::CException_CannotAccessDependFunc(kSite.revision, kSite.source, line);
  }
  return it->second;
}
}  // namespace

// A null m_parts means not initialized; Parts with null members means initialized without a
// combined service.
struct CBinaryTakerLive::Parts {
  IBinaryTakerLive* motion = nullptr;
  IBinaryTakerLive* audio = nullptr;
};

CBinaryTakerLive::CBinaryTakerLive() = default;
CBinaryTakerLive::~CBinaryTakerLive() = default;

void CBinaryTakerLive::Initialize(const ParameterMap&, const FuncCodeSet& serve, const DependMap& depends,
                                  const void*, const CNetworkConfig&, const CMotionConfig&, const CImageConfig&,
                                  const CAudioConfig&) {
  if (m_parts) kSite.Throw<CException_LogicError>(55, L"重複初期化");
  // Filled locally first: if Part throws, m_parts stays null and Initialize can be called again.
  auto parts = std::make_unique<Parts>();
  // Retry wins when both codes are served. With neither, Initialize still succeeds and starting a
  // thread throws as unsupported.
  if (serve.count(Code::MotionAudioRetry)) {
    parts->motion = Part(depends, Code::MotionRetry, 70);
    parts->audio = Part(depends, Code::AudioRetry, 78);
  } else if (serve.count(Code::MotionAudio)) {
    parts->motion = Part(depends, Code::Motion, 87);
    parts->audio = Part(depends, Code::Audio, 95);
  }
  m_parts = std::move(parts);
}

void CBinaryTakerLive::StartMotionAudioThread(std::unique_ptr<IMotionAudioThread>& thread,
                                              IMotionThreadCallback* motionCallback, bool motionEnabled,
                                              IAudioThreadCallback* audioCallback, bool audioEnabled) {
  if (!m_parts) kSite.Throw<CException_LogicError>(116, L"未初期化");
  if (!m_parts->motion) throw CException_NonSupportFunc(kSite.revision, kSite.source, 119);
  if (!m_parts->audio) throw CException_NonSupportFunc(kSite.revision, kSite.source, 122);
  auto fresh = std::make_unique<CMotionAudioThread>(m_parts->motion, motionCallback, motionEnabled, audioCallback,
                                                    audioEnabled, m_parts->audio);
  // Assigned only once construction has succeeded, so a throw leaves the caller's old thread in
  // place. The old one is destroyed after the new one exists.
  thread = std::move(fresh);
}

void CBinaryTakerLive::StartMotionThread(std::unique_ptr<IThread>&, IMotionThreadCallback*) {
  throw CException_NonSupportFunc(kSite.revision, kSite.source, 140);
}

void CBinaryTakerLive::StartAudioThread(std::unique_ptr<IThread>&, IAudioThreadCallback*) {
  throw CException_NonSupportFunc(kSite.revision, kSite.source, 153);
}

std::unique_ptr<IBinaryBlock> CBinaryTakerLive::TakeImage() {
  throw CException_NonSupportFunc(kSite.revision, kSite.source, 160);
}

bool CBinaryTakerLive::Check() { throw CException_NonSupportFunc(kSite.revision, kSite.source, 167); }

}  // namespace LiveCompose
