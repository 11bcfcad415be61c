/*
 * Turns the host's start requests into running camera threads. Initialize keeps the options and
 * configurations, and the Start methods pass their callbacks to Make, which builds a thread from
 * what was kept and starts it, so Initialize has to come first. Still images and the check are
 * refused with an exception.
 */
#include "ruzeru/BinaryTakerLive.h"

#include "ruzeru/RozuziMotionAudioThread.h"

using namespace KestraLib;

namespace {
const char kSource[] = "BinaryTakerLive";
const char kRevision[] = "$Rev: 2641 $";
}  // namespace

std::unique_ptr<IMotionAudioThread> CBinaryTakerLive::Make(int line, IMotionThreadCallback* motionCallback,
                                                           bool motionOn, IAudioThreadCallback* audioCallback,
                                                           bool audioOn) {
  // Formats other than H264 are refused before a thread exists; the caller's number goes into the
  // exception.
  if (motion.GetFormat() != L"H264") throw CException_NonSupportFunc(kRevision, kSource, line);
  auto thread = std::make_unique<CRozuziMotionAudioThread>(network, motion, audio, motionCallback, motionOn,
                                                           audioCallback, audioOn);
  // The options come before Start, because SetKeyValues creates the streaming threads that Start
  // runs.
  thread->SetKeyValues(options);
  thread->Start();
  return thread;
}

void CBinaryTakerLive::StartMotionAudioThread(std::unique_ptr<IMotionAudioThread>& holder,
                                              IMotionThreadCallback* motionCallback, bool motionOn,
                                              IAudioThreadCallback* audioCallback, bool audioOn) {
  // The new thread is already started when the holder lets go of an earlier one; an exception from
  // Make leaves the holder as it was.
  holder = Make(96, motionCallback, motionOn, audioCallback, audioOn);
}

void CBinaryTakerLive::StartMotionThread(std::unique_ptr<IThread>& holder, IMotionThreadCallback* callback) {
  // With audio off and no audio callback, the split mode creates no audio thread.
  holder = Make(68, callback, true, nullptr, false);
}

void CBinaryTakerLive::StartAudioThread(std::unique_ptr<IThread>& holder, IAudioThreadCallback* callback) {
  holder = Make(122, nullptr, false, callback, true);
}

std::unique_ptr<IBinaryBlock> CBinaryTakerLive::TakeImage() { throw CException_NonSupportFunc(kRevision, kSource, 137); }

void CBinaryTakerLive::Initialize(const ParameterMap& parameters, const FuncCodeSet&, const DependMap&, const void*,
                                  const CNetworkConfig& networkConfig, const CMotionConfig& motionConfig,
                                  const CImageConfig& imageConfig, const CAudioConfig& audioConfig) {
  options = parameters;
  network = networkConfig;
  motion = motionConfig;
  image = imageConfig;
  audio = audioConfig;
}

bool CBinaryTakerLive::Check() { throw CException_NonSupportFunc(kRevision, kSource, 130); }
