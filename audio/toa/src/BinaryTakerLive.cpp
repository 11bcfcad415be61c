/*
 * Keeps copies of the parameters and configurations given to Initialize and starts live motion and
 * audio acquisition from them. Both working start methods go through one helper, which builds a
 * CRtspMotionAudioThread, attaches it to a stream and starts it, and the result then replaces the
 * caller's thread. Initialize has to run first, because the format check and the helper read the
 * stored copies. Audio alone, single images and the check are refused with a non-support error.
 */
#include "toa/BinaryTakerLive.h"

#include "net/SocketHelpers.h"
#include "rtsp/RtspMotionAudioThread.h"
#include "rtsp/RtspSession.h"

using namespace KestraLib;

namespace toa {

namespace {
const char kSource[] = "BinaryTakerLive";
const char kRevision[] = "$Rev: 171 $";
constexpr int kLineMotionAudio = 95, kLineMotion = 67, kLineAudio = 107, kLineImage = 136, kLineCheck = 129;
}  // namespace

std::unique_ptr<CRtspMotionAudioThread> StartAcquisition(const ParameterMap& parameters, const CNetworkConfig& network,
                                                         const CMotionConfig& motion, const CAudioConfig& audio,
                                                         IMotionThreadCallback* motionCallback, bool motionOn,
                                                         IAudioThreadCallback* audioCallback, bool audioOn) {
  auto made = std::make_unique<CRtspMotionAudioThread>(network, motion, audio, motionCallback, audioCallback, motionOn,
                                                       audioOn);
  // Start returns without doing anything while no stream is attached, so attaching comes first.
  made->AttachStream(parameters);
  made->Start();
  return made;
}

void CBinaryTakerLive::StartMotionAudioThread(std::unique_ptr<IMotionAudioThread>& thread,
                                              IMotionThreadCallback* motionCallback, bool motionOn,
                                              IAudioThreadCallback* audioCallback, bool audioOn) {
  if (m_motion.GetFormat() != L"Mpeg4") throw MakeNonSupportFuncError(kSource, kRevision, kLineMotionAudio);
  auto made = StartAcquisition(m_parameters, m_network, m_motion, m_audio, motionCallback, motionOn, audioCallback,
                               audioOn);
  // The new listener is already attached when the old one is destroyed. If both use the same live
  // stream, it keeps a listener throughout and is not stopped. If making the new one throws, the
  // caller's old thread stays in place.
  thread.reset();
  thread = std::move(made);
}

void CBinaryTakerLive::StartMotionThread(std::unique_ptr<IThread>& thread, IMotionThreadCallback* callback) {
  if (m_motion.GetFormat() != L"Mpeg4") throw MakeNonSupportFuncError(kSource, kRevision, kLineMotion);
  auto made = StartAcquisition(m_parameters, m_network, m_motion, m_audio, callback, true, nullptr, false);
  thread.reset();
  thread = std::move(made);
}

void CBinaryTakerLive::StartAudioThread(std::unique_ptr<IThread>&, IAudioThreadCallback*) {
  throw MakeNonSupportFuncError(kSource, kRevision, kLineAudio);
}

std::unique_ptr<IBinaryBlock> CBinaryTakerLive::TakeImage() { throw MakeNonSupportFuncError(kSource, kRevision, kLineImage); }

bool CBinaryTakerLive::Check() { throw MakeNonSupportFuncError(kSource, kRevision, kLineCheck); }

void CBinaryTakerLive::Initialize(const ParameterMap& parameters, const FuncCodeSet&, const DependMap&, const void*,
                                  const CNetworkConfig& network, const CMotionConfig& motion, const CImageConfig& image,
                                  const CAudioConfig& audio) {
  if (&parameters != &m_parameters) m_parameters = parameters;
  if (&network != &m_network) m_network = network;
  if (&motion != &m_motion) m_motion = motion;
  if (&image != &m_image) m_image = image;
  if (&audio != &m_audio) m_audio = audio;
  // Scaled by 1000 to milliseconds: a setting of 5 becomes 5000. Both values are module-wide, so
  // the latest Initialize decides them for every taker.
  ModuleSocketTimeout = m_network.GetTimeout() * 1000;
  ModuleRtpBufferSize = m_network.GetBufSize();
}

}  // namespace toa
