/*
 * Runs the RTSP streaming of one camera, either with one thread for video and audio together or
 * with one thread for each. SetModelParameters picks the layout and builds the threads,
 * StartThreads starts them, and later Enable calls switch a stream on or off. The threads keep
 * pointers to this object and to its m_firstReport, so they must end before it does.
 */
#include "rtsp/RtspMotionAudioThread.h"

#include "KestraLib/TimeStamp.h"
#include "net/KeyValueString.h"
#include "platform/socket.h"
#include "platform/tick.h"

#include <strings.h>

#include <thread>

using namespace KestraLib;

namespace {
constexpr unsigned kPollMilliseconds = 500;

void PollUntilEnded(const CRtspMulticastThread& thread) {
  while (thread.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
}
}  // namespace

std::atomic<bool> ModuleRtspSecondGeneration{false};

IBinaryTakerLive::CException_NonSupportFunc MakeNonSupportFuncError(const char* source, const char* revision, int line) {
  return IBinaryTakerLive::CException_NonSupportFunc(revision, source, line);
}

CRtspMotionAudioThread::CRtspMotionAudioThread(const CNetworkConfig& network, const CMotionConfig& motion,
                                               IMotionThreadCallback* motionCallback, const CAudioConfig& audio,
                                               IAudioThreadCallback* audioCallback, bool motionEnabled,
                                               bool audioEnabled, const CRtspTakerRules& rules)
    : m_network(network),
      m_motion(motion),
      m_pMotionCallback(motionCallback),
      m_audio(audio),
      m_pAudioCallback(audioCallback),
      m_bMotionEnabled(motionEnabled),
      m_bAudioEnabled(audioEnabled),
      m_rules(rules) {
  // The module-wide flag can switch the rule on but not off. It is read here, so setting it later
  // does not affect this object.
  if (ModuleRtspSecondGeneration) m_rules.secondGeneration = true;
  platform::WSAStartup(0x0202, nullptr);
}

CRtspMotionAudioThread::~CRtspMotionAudioThread() {
  // Each stream thread's destructor stops and joins its worker before anything is freed.
  m_pSingle.reset();
  m_pVideo.reset();
  m_pAudio.reset();
  // Comes last because the threads may use sockets until they are joined; it pairs with the
  // WSAStartup of the constructor.
  platform::WSACleanup();
}

std::string CRtspMotionAudioThread::VideoPath() const {
  std::string path = GetKeyValueString(m_rules.elmo ? L"object_video" : L"object", m_parameters);
  if (path.empty() && m_rules.elmo) path = GetKeyValueString(L"object", m_parameters);
  return path;
}

std::string CRtspMotionAudioThread::AudioPath() const {
  std::string path = GetKeyValueString(L"object_audio", m_parameters);
  return path.empty() ? GetKeyValueString(L"object", m_parameters) : path;
}

// A quality above 90000 selects its own path entry: 90002 reads object_90002 and falls back to
// object when that is empty.
std::string CRtspMotionAudioThread::QualityVideoPath() const {
  const int quality = m_motion.HasQuality() ? m_motion.GetQuality() : -1;
  std::string path;
  if (quality > 90000) path = GetKeyValueString(L"object_" + std::to_wstring(quality), m_parameters);
  return path.empty() ? GetKeyValueString(L"object", m_parameters) : path;
}

// Tries the audio path of the quality, then object_audio, then whatever the video would use.
std::string CRtspMotionAudioThread::QualityAudioPath() const {
  const int quality = m_motion.HasQuality() ? m_motion.GetQuality() : -1;
  std::string path;
  if (quality > 90000) path = GetKeyValueString(L"object_audio_" + std::to_wstring(quality), m_parameters);
  if (path.empty()) path = GetKeyValueString(L"object_audio", m_parameters);
  return path.empty() ? QualityVideoPath() : path;
}

// In mediaMode 1 means video, 2 audio and 3 both; a stream that is not asked for gets a null
// callback.
std::unique_ptr<CRtspMulticastThread> CRtspMotionAudioThread::MakeThread(int mediaMode, const std::string& path) {
  auto thread = std::make_unique<CRtspMulticastThread>(m_network, m_motion,
                                                       (mediaMode & 1) ? m_pMotionCallback : nullptr, m_audio,
                                                       (mediaMode & 2) ? m_pAudioCallback : nullptr);
  thread->m_pOwner = this;
  thread->m_pFirstReport = &m_firstReport;
  thread->m_strObjectPath = path;
  thread->m_strUserAgent = m_rules.userAgent;
  thread->m_bElmoTeardown = m_rules.elmo;
  thread->m_bKeepSequenceHeaderRule = m_rules.keepSequenceHeader;
  thread->m_bResoRule = m_rules.reso;
  thread->m_bPictureSizeQuery = m_rules.pictureSizeQuery;
  thread->m_bSecondGeneration = m_rules.secondGeneration;
  // Has to follow the path assignment, since this call fills in the size placeholders of
  // m_strObjectPath.
  thread->SetModelParameters(m_parameters, mediaMode);
  return thread;
}

void CRtspMotionAudioThread::SetModelParameters(const ParameterMap& parameters) {
  if (&parameters != &m_parameters) m_parameters = parameters;
  // Splitting is turned off by the text "False" alone, in upper or lower case, and not at all
  // under the elmo rule.
  if (!m_rules.elmo && strcasecmp(GetKeyValueString(L"SplitAudioVideo", m_parameters).c_str(), "False") == 0)
    m_bSplit = false;
  const bool byQuality = m_rules.secondGeneration;
  const std::string video = byQuality ? QualityVideoPath() : VideoPath();
  if (m_bSplit) {
    // A stream that is disabled at this point gets no thread; Enable can build it later.
    if (m_bMotionEnabled) m_pVideo = MakeThread(1, video);
    if (m_bAudioEnabled) m_pAudio = MakeThread(2, byQuality ? QualityAudioPath() : AudioPath());
  } else {
    m_pSingle = MakeThread(3, video);
  }
}

void CRtspMotionAudioThread::StartThreads() {
  if (m_pSingle) {
    // One thread carries both streams here, so it must know both switches before it runs.
    m_pSingle->m_bAudioEnabled = m_bAudioEnabled.load();
    m_pSingle->m_bMotionEnabled = m_bMotionEnabled.load();
    m_pSingle->Start();
  }
  if (m_pVideo) m_pVideo->Start();
  if (m_pAudio) m_pAudio->Start();
}

// Passes the request on and does not wait for the threads to end; BlockWhileRunning does that.
void CRtspMotionAudioThread::RequestStop() {
  if (m_pSingle) m_pSingle->RequestStop();
  if (m_pVideo) m_pVideo->RequestStop();
  if (m_pAudio) m_pAudio->RequestStop();
}

bool CRtspMotionAudioThread::IsRunning() const {
  return (m_pSingle && m_pSingle->IsRunning()) || (m_pVideo && m_pVideo->IsRunning()) ||
         (m_pAudio && m_pAudio->IsRunning());
}

// The state is checked every 500 ms, so a limit of 600 can return after about 1000.
void CRtspMotionAudioThread::BlockWhileRunning(KestraLib::DWORD milliseconds) {
  if (milliseconds == KestraLib::INFINITE) {
    while (IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
    return;
  }
  const std::uint64_t start = platform::GetTickCount64();
  while (IsRunning() && platform::GetTickCount64() - start < milliseconds)
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
}

void CRtspMotionAudioThread::Enable(bool video, bool enable) {
  if (video) m_bMotionEnabled = enable;
  else m_bAudioEnabled = enable;
  if (!m_bSplit) {
    if (m_pSingle) (video ? m_pSingle->m_bMotionEnabled : m_pSingle->m_bAudioEnabled) = enable;
    return;
  }
  std::unique_ptr<CRtspMulticastThread>& slot = video ? m_pVideo : m_pAudio;
  if (enable) {
    bool restart = false;
    if (slot) {
      // Enabling replaces a thread left from before, even one that is still running, and the
      // caller is held up here until it has ended.
      slot->RequestStop();
      PollUntilEnded(*slot);
      slot.reset();
      restart = true;
    }
    slot = MakeThread(video ? 1 : 2, video ? VideoPath() : AudioPath());
    slot->m_bRestart = restart;
    slot->Start();
  } else if (slot) {
    // Set before the stop so that the flag is in place when the thread winds down. The slot keeps
    // the thread object, which makes the next enable a restart.
    slot->m_bDisable = true;
    slot->RequestStop();
  }
}

void CRtspMotionAudioThread::RequestMotionEnable(bool enable) { Enable(true, enable); }
void CRtspMotionAudioThread::RequestAudioEnable(bool enable) { Enable(false, enable); }
