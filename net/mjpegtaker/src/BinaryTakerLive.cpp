/*
 * Hands out motion streams and refuses the other requests by throwing. Initialize must come first:
 * it stores the configurations and options that StartMotionThread copies into each new stream
 * thread, so a later Initialize does not reach a thread that already runs.
 */
#include "mjpegtaker/BinaryTakerLive.h"

#include "net/MotionJpegThread.h"
#include "net/SocketHelpers.h"

using namespace KestraLib;

namespace {
const char kSource[] = "BinaryTakerLive";
#if KESTRA_MJPEG_VARIANT == 2
const char kRevision[] = "$Rev: 2761 $";
constexpr int kLines[] = {48, 56, 66, 61};  // StartMotionAudioThread, StartAudioThread, TakeImage, Check
#else
const char kRevision[] = "$Rev: 721 $";
// The refusing methods pick their entry by index, so the order must stay as in the table above.
constexpr int kLines[] = {49, 57, 67, 62};
#endif
}  // namespace

void CBinaryTakerLive::StartMotionAudioThread(std::unique_ptr<IMotionAudioThread>&, IMotionThreadCallback*, bool,
                                              IAudioThreadCallback*, bool) {
  throw CException_NonSupportFunc(kRevision, kSource, kLines[0]);
}

void CBinaryTakerLive::StartMotionThread(std::unique_ptr<IThread>& thread, IMotionThreadCallback* callback) {
  auto made = std::make_unique<CMotionJpegThread>(m_network, m_motion, callback);
  // The options must be in place before Start, because the running thread reads them when it opens
  // the stream.
  made->SetOptions(m_options);
  made->Start();
  // The new stream is already running when the caller's previous thread is destroyed. If Start
  // throws, the caller keeps the previous one.
  if (thread.get() != made.get()) thread.reset();
  thread = std::move(made);
}

void CBinaryTakerLive::StartAudioThread(std::unique_ptr<IThread>&, IAudioThreadCallback*) {
  throw CException_NonSupportFunc(kRevision, kSource, kLines[1]);
}

std::unique_ptr<IBinaryBlock> CBinaryTakerLive::TakeImage() { throw CException_NonSupportFunc(kRevision, kSource, kLines[2]); }

void CBinaryTakerLive::Initialize(const ParameterMap& parameters, const FuncCodeSet&, const DependMap&, const void*,
                                  const CNetworkConfig& network, const CMotionConfig& motion, const CImageConfig&,
                                  const CAudioConfig&) {
  if (&network != &m_network) m_network = network;
  // The time-out is shared by the module, so the latest Initialize sets it for other takers too; a
  // Timeout of 10 gives 10000.
  ModuleSocketTimeout = m_network.GetTimeout() * 1000;
  if (&parameters != &m_options) m_options = parameters;
  if (&motion != &m_motion) m_motion = motion;
}

bool CBinaryTakerLive::Check() { throw CException_NonSupportFunc(kRevision, kSource, kLines[3]); }
