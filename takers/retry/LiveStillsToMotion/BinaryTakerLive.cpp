/*
 * Turns a part that takes still images into a source of motion. Initialize picks that part from
 * the dependency map and keeps it with the motion configuration, and StartMotionThread hands both
 * to a new CMotionThread, which does the taking. GetDependConfig uses only the caller's set, so it
 * also works before Initialize. The remaining calls throw as unsupported in either state.
 */
#include "BinaryTakerLive.h"

#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/RetryConfig.h"
#include "KestraLib/ThrowSite.h"
#include "MotionThread.h"

namespace LiveStillsToMotion {

using namespace KestraLib;
using Code = IBinaryTakerLive::enFuncCode;

namespace {
constexpr CThrowSite kSite{"$Rev: 1042 $", "./BinaryTakerLive.cpp"};
}  // namespace

struct CBinaryTakerLive::Impl {
  // Borrowed from the dependency map and not deleted here, so the part must outlive this taker and
  // its threads.
  IBinaryTakerLive* imagePart;
  CMotionConfig motion;
};

CBinaryTakerLive::CBinaryTakerLive() = default;
CBinaryTakerLive::~CBinaryTakerLive() = default;

void CBinaryTakerLive::GetDependConfig(std::unique_ptr<CTakerConfigSet>& config, enFuncCode code, const void*,
                                       const void*, const void*, const CTakerConfigSet& own) {
  // Cleared first, so the caller holds no stale set after the throw or after the early return for
  // a motion without a resolution.
  config.reset();
  if (code != Code::Image) throw CException_LogicError(kSite.revision, kSite.source, 93, nullptr);
  const CMotionConfig& motion = own.GetMotionConfig();
  if (!motion.HasResolution()) return;
  // A motion of 640 by 480 with quality 80 asks for stills of 640 by 480 with quality 80; without
  // a quality only the size is passed.
  const CImageConfig image =
      motion.HasQuality()
          ? CImageConfig(own.GetImageConfig(), motion.GetResolutionWidth(), motion.GetResolutionHeight(),
                         motion.GetQuality())
          : CImageConfig(own.GetImageConfig(), motion.GetResolutionWidth(), motion.GetResolutionHeight());
  config = std::make_unique<CTakerConfigSet>(own.GetNetworkConfig(), motion, image, own.GetAudioConfig(),
                                             CRetryConfig());
}

void CBinaryTakerLive::Initialize(const ParameterMap&, const FuncCodeSet&, const DependMap& depends, const void*,
                                  const CNetworkConfig&, const CMotionConfig& motion, const CImageConfig&,
                                  const CAudioConfig&) {
  if (m_impl) kSite.Throw<CException_LogicError>(120, L"重複初期化");
  // A numerator of 0 would divide the frame period by zero.
  if (!motion.HasFps() || motion.GetFpsNumerator() == 0) kSite.Throw<CException_LogicError>(124, L"Bad MotionConfig.");
  const auto it = depends.find(Code::Image);
  // A missing entry and a null one are treated alike. All checks come before m_impl is set, so a
  // refused Initialize can be repeated.
  if (it == depends.end() || !it->second) throw CException_CannotAccessDependFunc(kSite.revision, kSite.source, 129);
  m_impl = std::make_unique<Impl>(Impl{it->second, motion});
}

void CBinaryTakerLive::StartMotionThread(std::unique_ptr<IThread>& thread, IMotionThreadCallback* callback) {
  if (!m_impl) kSite.Throw<CException_LogicError>(163, L"未初期化");
  // Built before the caller's pointer is touched, so a throw leaves the old thread in place. On
  // success the new thread already runs while the assignment stops and joins the old one.
  auto fresh = std::make_unique<CMotionThread>(m_impl->imagePart, m_impl->motion, callback);
  thread = std::move(fresh);
}

void CBinaryTakerLive::StartMotionAudioThread(std::unique_ptr<IMotionAudioThread>&, IMotionThreadCallback*, bool,
                                              IAudioThreadCallback*, bool) {
  throw CException_NonSupportFunc(kSite.revision, kSite.source, 149);
}

void CBinaryTakerLive::StartAudioThread(std::unique_ptr<IThread>&, IAudioThreadCallback*) {
  throw CException_NonSupportFunc(kSite.revision, kSite.source, 179);
}

std::unique_ptr<IBinaryBlock> CBinaryTakerLive::TakeImage() {
  throw CException_NonSupportFunc(kSite.revision, kSite.source, 186);
}

bool CBinaryTakerLive::Check() { throw CException_NonSupportFunc(kSite.revision, kSite.source, 193); }

}  // namespace LiveStillsToMotion
