/*
 * Turns a stored configuration into running acquisitions for the one camera line chosen at compile
 * time. Initialize fills the copies that the private Start later reads, so it belongs before a
 * start; the three public starts differ only in the callbacks, enable flags and line number they
 * pass on. Start checks the video format, then either builds and starts the thread object with the
 * line's rules or leaves that to the TOA code. The still image and the check end in a
 * not-supported error.
 */
#include "rtsptaker/BinaryTakerLive.h"

#include "net/SocketHelpers.h"
#include "rtsp/RtspSession.h"
#if KESTRA_RTSP_VARIANT == 5
#include "toa/BinaryTakerLive.h"
#endif

using namespace KestraLib;

#ifndef KESTRA_RTSP_VARIANT
#error KESTRA_RTSP_VARIANT names the camera line
#endif

namespace {
const char kSource[] = "BinaryTakerLive";
const char kRevision[] = "$Rev: 171 $";
// Passed as the line argument of the not-supported error, one number per entry point, so the error
// tells which call was refused. They are constants and do not move with the code.
constexpr int kLineMotionAudio = 97, kLineMotion = 67, kLineAudio = 123, kLineImage = 138, kLineCheck = 131;

// The video formats a start accepts (exact case).
bool IsAcceptedFormat(const std::wstring& format) {
#if KESTRA_RTSP_VARIANT == 5
  return format == L"Mpeg4";
#else
  return format == L"Mpeg4" || format == L"H264";
#endif
}
}  // namespace

CRtspTakerRules CBinaryTakerLive::Rules() {
  CRtspTakerRules rules;
#if KESTRA_RTSP_VARIANT == 1
  rules.reso = true;
#elif KESTRA_RTSP_VARIANT == 2
  rules.elmo = true;
#elif KESTRA_RTSP_VARIANT == 3
  rules.userAgent = "Axis AMC";
  rules.keepSequenceHeader = true;
#elif KESTRA_RTSP_VARIANT == 4
  rules.pictureSizeQuery = true;
#endif
  return rules;
}

std::unique_ptr<IMotionAudioThread> CBinaryTakerLive::Start(IMotionThreadCallback* motionCallback, bool motionEnabled,
                                                            IAudioThreadCallback* audioCallback, bool audioEnabled,
                                                            int line) {
  // The motion format is tested for an audio-only start too, so an unaccepted video format also
  // refuses audio.
  if (!IsAcceptedFormat(m_motion.GetFormat())) throw MakeNonSupportFuncError(kSource, kRevision, line);
#if KESTRA_RTSP_VARIANT == 5
  return toa::StartAcquisition(m_parameters, m_network, m_motion, m_audio, motionCallback, motionEnabled, audioCallback,
                               audioEnabled);
#else
  auto made = std::make_unique<CRtspMotionAudioThread>(m_network, m_motion, motionCallback, m_audio, audioCallback,
                                                       motionEnabled, audioEnabled, Rules());
  made->SetModelParameters(m_parameters);
  made->StartThreads();
  return made;
#endif
}

void CBinaryTakerLive::StartMotionAudioThread(std::unique_ptr<IMotionAudioThread>& thread,
                                              IMotionThreadCallback* motionCallback, bool motionEnabled,
                                              IAudioThreadCallback* audioCallback, bool audioEnabled) {
  // The new acquisition is made first: when Start throws, the caller's old thread is left
  // untouched.
  auto made = Start(motionCallback, motionEnabled, audioCallback, audioEnabled, kLineMotionAudio);
  thread.reset();
  thread = std::move(made);
}

void CBinaryTakerLive::StartMotionThread(std::unique_ptr<IThread>& thread, IMotionThreadCallback* callback) {
  auto made = Start(callback, true, nullptr, false, kLineMotion);
  thread.reset();
  thread = std::move(made);
}

void CBinaryTakerLive::StartAudioThread(std::unique_ptr<IThread>& thread, IAudioThreadCallback* callback) {
  auto made = Start(nullptr, false, callback, true, kLineAudio);
  thread.reset();
  thread = std::move(made);
}

std::unique_ptr<IBinaryBlock> CBinaryTakerLive::TakeImage() { throw MakeNonSupportFuncError(kSource, kRevision, kLineImage); }

bool CBinaryTakerLive::Check() { throw MakeNonSupportFuncError(kSource, kRevision, kLineCheck); }

void CBinaryTakerLive::Initialize(const ParameterMap& parameters, const FuncCodeSet&, const DependMap&, const void*,
                                  const CNetworkConfig& network, const CMotionConfig& motion, const CImageConfig&,
                                  const CAudioConfig& audio) {
  if (&parameters != &m_parameters) m_parameters = parameters;
  if (&network != &m_network) m_network = network;
  // These two are not members: takers of the same module share them, and the latest Initialize
  // decides. A configured time-out of 5 is stored as 5000.
  ModuleSocketTimeout = m_network.GetTimeout() * 1000;
  ModuleRtpBufferSize = m_network.GetBufSize();
  if (&motion != &m_motion) m_motion = motion;
  if (&audio != &m_audio) m_audio = audio;
}
