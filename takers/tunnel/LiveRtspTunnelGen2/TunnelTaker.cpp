/*
 * Runs live video and audio acquisitions over RTSP tunnelled through HTTP, leaving the protocol to
 * CRtspOverHttpThread sessions. The taker keeps the configuration from Initialize, and each start
 * call checks the motion format, builds an acquisition from copies of that configuration, lets
 * SetKeyValues create the sessions and then starts them. SetKeyValues has to run before Start,
 * which otherwise finds no session to run. The sessions of one acquisition share a pointer to its
 * first sender report, so they must be joined before the acquisition is freed.
 */
#include "TunnelTaker.h"

#include "KestraLib/Exception.h"
#include "KestraLib/PluginExports.h"
#include "rtsp/RtspMotionAudioThread.h"

#include <strings.h>

#include <cstdio>
#include <thread>

using namespace KestraLib;

namespace rtsptunnelgen2 {
namespace {

// The camera line of the module these sources are built into (0 the second generation).
#ifndef KESTRA_TUNNEL_LINE
#define KESTRA_TUNNEL_LINE 0
#endif
constexpr tunnel::CTunnelLine kLine = static_cast<tunnel::CTunnelLine>(KESTRA_TUNNEL_LINE);

const char kSource[] = "BinaryTakerLive";
const char kRevision[] = "$Rev: 171 $";
// Fixed numbers handed to the exceptions as their line, so edits that move code here do not change
// what is reported.
constexpr int kLineMotionAudio = 98, kLineMotion = 70, kLineAudio = 124, kLineImage = 139, kLineCheck = 132;

}  // namespace

CRtspMotionAudioThread::CRtspMotionAudioThread(const CNetworkConfig& network, const CMotionConfig& motion,
                                               IMotionThreadCallback* motionCallback, const CAudioConfig& audio,
                                               IAudioThreadCallback* audioCallback, bool motionEnabled,
                                               bool audioEnabled)
    : m_network(network), m_motion(motion), m_pMotionCallback(motionCallback), m_audio(audio),
      m_pAudioCallback(audioCallback), m_bMotionEnabled(motionEnabled), m_bAudioEnabled(audioEnabled) {}

// The resets cannot be left to member destruction: m_firstReport is declared after the session
// pointers, so it would be destroyed before them while running sessions still point to it.
CRtspMotionAudioThread::~CRtspMotionAudioThread() {
  // Each session's destructor requests its stop and joins it first.
  m_pVideo.reset();
  m_pAudio.reset();
  m_pCombined.reset();
}

std::unique_ptr<tunnel::CRtspOverHttpThread> CRtspMotionAudioThread::MakeSession(bool video, bool audio,
                                                                                int mediaMode) const {
  // A medium this session does not carry gets a null callback.
  auto session = std::make_unique<tunnel::CRtspOverHttpThread>(
      m_network, m_motion, video ? m_pMotionCallback : nullptr, m_audio, audio ? m_pAudioCallback : nullptr);
  session->m_line = kLine;
  session->SetKeyValues(m_options, mediaMode);
  // The method is const but the session takes a writable pointer; every session gets the same
  // address, which ties the two media together.
  session->SetFirstReport(const_cast<CFirstSenderReport*>(&m_firstReport));
  return session;
}

void CRtspMotionAudioThread::SetKeyValues(const OptionMap& options) {
  m_options = options;
  const auto split = m_options.find(L"SplitAudioVideo");
  // Only "False", in any letter case, selects the combined session; a missing option or any other
  // value, such as "0", means split.
  m_bSplit = split == m_options.end() || strcasecmp(WideToNarrow(split->second).c_str(), "False") != 0;
  if (m_bSplit) {
    // Media mode 1 is video, 2 audio and 3 both. In split mode a medium that is not enabled gets
    // no session at all.
    if (m_bMotionEnabled) m_pVideo = MakeSession(true, false, 1);
    if (m_bAudioEnabled) m_pAudio = MakeSession(false, true, 2);
  } else {
    m_pCombined = MakeSession(true, true, 3);
  }
}

void CRtspMotionAudioThread::Start() {
  if (m_pCombined) {
    // The combined session always covers both media, so the flags say which are wanted and must be
    // set before its thread starts.
    m_pCombined->m_bAudioEnabled = m_bAudioEnabled;
    m_pCombined->m_bMotionEnabled = m_bMotionEnabled;
    m_pCombined->Start();
  }
  if (m_pVideo) {
    m_pVideo->Start();
    while (!m_pVideo->m_bSetupFinished) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Only a setup flagged as failed stops the start; one that finished without that flag lets the
    // audio session go ahead. On the throw, the audio session has been created but not started.
    if (m_pVideo->m_bSetupFailed) {
      // The session may still be ending: it is joined before the acquisition goes.
      m_pVideo->BlockWhileRunning(INFINITE);
      throw CException_NetworkError(kRevision, kSource, kLineMotionAudio, L"The video session's setup failed");
    }
  }
  if (m_pAudio) m_pAudio->Start();
}

void CRtspMotionAudioThread::RequestStop() {
  for (auto* session : {m_pCombined.get(), m_pVideo.get(), m_pAudio.get()})
    if (session) session->RequestStop();
}

// One running session is enough, so a split acquisition counts as running after one medium has
// ended.
bool CRtspMotionAudioThread::IsRunning() const {
  for (auto* session : {m_pCombined.get(), m_pVideo.get(), m_pAudio.get()})
    if (session && session->IsRunning()) return true;
  return false;
}

// Each session in turn gets the full timeout, so 1000 ms over two split sessions can add up to
// 2000 ms.
void CRtspMotionAudioThread::BlockWhileRunning(DWORD milliseconds) {
  for (auto* session : {m_pCombined.get(), m_pVideo.get(), m_pAudio.get()})
    if (session) session->BlockWhileRunning(milliseconds);
}

void CRtspMotionAudioThread::Replace(std::unique_ptr<tunnel::CRtspOverHttpThread>& slot, bool video) {
  // The old session is gone before its successor is built, so the two never run side by side. An
  // empty slot is fine, as when the medium was off at the start.
  slot.reset();  // stops and joins the old session
  slot = MakeSession(video, !video, video ? 1 : 2);
  slot->Start();
}

// A combined session keeps running and only has its flag changed. In split mode, enabling always
// builds a new session, even if one is running, and blocks until the old one is joined; disabling
// only requests the stop and leaves the session in its slot.
void CRtspMotionAudioThread::RequestMotionEnable(bool enable) {
  if (!m_bSplit) {
    if (m_pCombined) m_pCombined->m_bMotionEnabled = enable;
    return;
  }
  if (enable) {
    Replace(m_pVideo, true);
  } else if (m_pVideo) {
    // Set before the stop request, so the flag is already up when the session reacts to it.
    m_pVideo->m_bDisabled = true;
    m_pVideo->RequestStop();
  }
}

void CRtspMotionAudioThread::RequestAudioEnable(bool enable) {
  if (!m_bSplit) {
    if (m_pCombined) m_pCombined->m_bAudioEnabled = enable;
    return;
  }
  if (enable) {
    Replace(m_pAudio, false);
  } else if (m_pAudio) {
    m_pAudio->m_bDisabled = true;
    m_pAudio->RequestStop();
  }
}

std::unique_ptr<CRtspMotionAudioThread> CBinaryTakerLive::Start(IMotionThreadCallback* motionCallback,
                                                                bool motionEnabled, IAudioThreadCallback* audioCallback,
                                                                bool audioEnabled, int line) {
  const std::wstring format = m_motion.GetFormat();
  // The motion format is checked for audio-only starts too, before any session exists.
  if (format != L"Mpeg4" && format != L"H264") throw MakeNonSupportFuncError(kSource, kRevision, line);
  auto made = std::make_unique<CRtspMotionAudioThread>(m_network, m_motion, motionCallback, m_audio, audioCallback,
                                                       motionEnabled, audioEnabled);
  made->SetKeyValues(m_parameters);
  made->Start();
  return made;
}

void CBinaryTakerLive::StartMotionAudioThread(std::unique_ptr<IMotionAudioThread>& thread,
                                              IMotionThreadCallback* motionCallback, bool motionEnabled,
                                              IAudioThreadCallback* audioCallback, bool audioEnabled) {
  auto made = Start(motionCallback, motionEnabled, audioCallback, audioEnabled, kLineMotionAudio);
  // Assigned only after Start has succeeded; if it throws, the caller's pointer keeps its old
  // value.
  thread = std::move(made);
}

void CBinaryTakerLive::StartMotionThread(std::unique_ptr<IThread>& thread, IMotionThreadCallback* callback) {
  auto made = Start(callback, true, nullptr, false, kLineMotion);
  thread = std::move(made);
}

void CBinaryTakerLive::StartAudioThread(std::unique_ptr<IThread>& thread, IAudioThreadCallback* callback) {
  auto made = Start(nullptr, false, callback, true, kLineAudio);
  thread = std::move(made);
}

std::unique_ptr<IBinaryBlock> CBinaryTakerLive::TakeImage() { throw MakeNonSupportFuncError(kSource, kRevision, kLineImage); }

bool CBinaryTakerLive::Check() { throw MakeNonSupportFuncError(kSource, kRevision, kLineCheck); }

void CBinaryTakerLive::Initialize(const ParameterMap& parameters, const FuncCodeSet&, const DependMap&, const void*,
                                  const CNetworkConfig& network, const CMotionConfig& motion,
                                  const CImageConfig& image, const CAudioConfig& audio) {
  // Running acquisitions hold their own copies, so a new Initialize affects only those started
  // later.
  if (&parameters != &m_parameters) m_parameters = parameters;
  m_network = network;
  m_motion = motion;
  m_image = image;
  m_audio = audio;
}

}  // namespace rtsptunnelgen2

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, rtsptunnelgen2::CBinaryTakerLive)
