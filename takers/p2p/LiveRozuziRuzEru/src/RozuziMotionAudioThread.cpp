/*
 * Gives the host one thread object for video and audio and runs one or two streaming threads
 * behind it. SetKeyValues reads the options and creates the threads, and Start runs them, so the
 * calls must come in that order. In split mode video and audio have a thread each, and enabling or
 * disabling one replaces or stops its thread; otherwise a single thread carries both and only its
 * flags change.
 */
#include "ruzeru/RozuziMotionAudioThread.h"

#include "net/KeyValueString.h"
#include "platform/socket.h"
#include "ruzeru/RozuziStreamingThread.h"

#include <chrono>
#include <strings.h>
#include <thread>

using namespace KestraLib;

namespace {
void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

CRozuziMotionAudioThread::CRozuziMotionAudioThread(const CNetworkConfig& networkConfig, const CMotionConfig& motionConfig,
                                                   const CAudioConfig& audio_, IMotionThreadCallback* motionCallback_,
                                                   bool motionWanted_, IAudioThreadCallback* audioCallback_,
                                                   bool audioWanted_)
    : network(networkConfig),
      motion(motionConfig),
      motionCallback(motionCallback_),
      audioConfig(audio_),
      audioCallback(audioCallback_),
      motionWanted(motionWanted_),
      audioWanted(audioWanted_) {
  platform::WSAStartup(0x0202, nullptr);
}

CRozuziMotionAudioThread::~CRozuziMotionAudioThread() {
  // The streaming threads are stopped and joined by their destructors before the socket library is
  // released.
  video.reset();
  audio.reset();
  single.reset();
  platform::WSACleanup();
}

std::unique_ptr<CRozuziStreamingThread> CRozuziMotionAudioThread::MakeThread(bool forVideo) {
  // The thread gets one callback and null for the other, and it skips a null callback wherever it
  // reports to the host.
  auto thread = std::make_unique<CRozuziStreamingThread>(this, network, motion, audioConfig,
                                                         forVideo ? motionCallback : nullptr,
                                                         forVideo ? nullptr : audioCallback);
  thread->SetKeyValues(options);
  return thread;
}

void CRozuziMotionAudioThread::SetKeyValues(const ParameterMap& map) {
  options = map;
  // Only "False", in upper or lower case, selects the single thread; other texts, the empty one
  // included, mean split.
  split = strcasecmp(GetKeyValueString(L"SplitAudioVideo", options).c_str(), "False") != 0;
  if (split) {
    // A half that is not wanted gets no thread here; a later enable request creates it.
    if (motionWanted) video = MakeThread(true);
    if (audioWanted) audio = MakeThread(false);
  } else {
    single = std::make_unique<CRozuziStreamingThread>(this, network, motion, audioConfig, motionCallback, audioCallback);
    single->SetKeyValues(options);
  }
}

void CRozuziMotionAudioThread::WaitForVideoWork() {
  int timeoutSeconds = 30;
  try {
    // The 30 seconds stay in force when the configured timeout cannot be read. A timeout of zero
    // or less gives no wait at all.
    timeoutSeconds = network.GetTimeout();
  } catch (...) {
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds > 0 ? timeoutSeconds : 0);
  while (!video->working && video->IsRunning() && std::chrono::steady_clock::now() < until) SleepMs(100);
}

void CRozuziMotionAudioThread::Start() {
  started = true;
  if (single) {
    // The flags are set before the thread runs, because frames that arrive while a flag is off are
    // dropped.
    single->RequestAudioEnable(audioWanted);
    single->RequestMotionEnable(motionWanted);
    single->Start();
  }
  if (video) {
    video->RequestMotionEnable(true);
    video->Start();
    // Blocks the caller until the first video has arrived, the video thread has ended or the time
    // is up. The audio thread has the same UID, so it normally finds the session in the registry
    // and does not connect a second time.
    WaitForVideoWork();
  }
  if (audio) {
    audio->RequestAudioEnable(true);
    audio->Start();
  }
}

void CRozuziMotionAudioThread::RequestStop() {
  if (single) single->RequestStop();
  if (video) video->RequestStop();
  if (audio) audio->RequestStop();
}

bool CRozuziMotionAudioThread::IsRunning() const {
  return (single && single->IsRunning()) || (video && video->IsRunning()) || (audio && audio->IsRunning());
}

void CRozuziMotionAudioThread::BlockWhileRunning(platform::DWORD milliseconds) {
  const auto start = std::chrono::steady_clock::now();
  while (IsRunning()) {
    // The limit is checked before each sleep, so the return can be up to about half a second late:
    // with 600 ms the checks fall near 0, 500 and 1000 ms, and the last one returns.
    if (milliseconds != platform::INFINITE &&
        std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(milliseconds))
      return;
    SleepMs(500);
  }
}

void CRozuziMotionAudioThread::RequestMotionEnable(bool enable) {
  if (!split) {
    if (single) single->RequestMotionEnable(enable);
    return;
  }
  if (enable) {
    bool replaced = false;
    if (video) {
      // An enable request restarts a running thread: the old one must have ended before its object
      // is destroyed and the new one is made.
      video->RequestStop();
      while (video->IsRunning()) SleepMs(500);
      video.reset();
      replaced = true;
    }
    video = MakeThread(true);
    video->replaced = replaced;
    video->RequestMotionEnable(true);
    video->Start();
  } else if (video) {
    // Set before the stop request, so that the ending thread sees it and reports a disable instead
    // of a plain stop. The stopped object stays until the next enable or the destructor.
    video->disableRequested = true;
    video->RequestStop();
  }
}

void CRozuziMotionAudioThread::RequestAudioEnable(bool enable) {
  if (!split) {
    if (single) single->RequestAudioEnable(enable);
    return;
  }
  if (enable) {
    bool replaced = false;
    if (audio) {
      // Same replacement as for video: the old audio thread ends before the new one starts.
      audio->RequestStop();
      while (audio->IsRunning()) SleepMs(500);
      audio.reset();
      replaced = true;
    }
    audio = MakeThread(false);
    audio->replaced = replaced;
    audio->RequestAudioEnable(true);
    audio->Start();
  } else if (audio) {
    audio->disableRequested = true;
    audio->RequestStop();
  }
}
