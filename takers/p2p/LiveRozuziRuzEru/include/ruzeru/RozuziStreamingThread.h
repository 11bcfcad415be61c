// CRozuziStreamingThread: one streaming thread of the P2P taker. It chooses the camera's bridge
// session in the process-wide registry (threads of one UID share the session and its loader;
// the first one connects), collects what the bridge delivers on the kit's threads and hands
// it to the host on its own thread.
#pragma once

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Plugin.h"
#include "KestraLib/Thread.h"
#include "platform/sync.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class CPLRuzEru;
class CRozuziMotionAudioThread;

namespace ruzeru {

// Audio blocks of one batch, re-stamped evenly from the first block's stamp to the last's
// (with one block, to now): interval = (last - first) / count milliseconds, block i stamped
// first + i x interval. An interval of 0 leaves the blocks as they are.
std::vector<std::unique_ptr<KestraLib::CBinary>> RestampAudio(std::vector<std::unique_ptr<KestraLib::CBinary>> blocks,
                                                              const KestraLib::CTimeStamp& now);

// An option read as a C unsigned number (decimal, "0x" hexadecimal, leading "0" octal);
// false for an empty or unreadable text.
bool ParseUnsignedOption(const std::string& text, unsigned long& value);

// The bridge's callbacks, on the kit's threads.
int VideoFrameCallback(int index, const char* data, int size, int, int);
int AudioFrameCallback(int index, const char* data, int size, int sampleRate, int bitsPerSample, int channels);

}  // namespace ruzeru

class CRozuziStreamingThread : public KestraLib::CWorkerThread {
 public:
  CRozuziStreamingThread(CRozuziMotionAudioThread* owner, const KestraLib::CNetworkConfig& network,
                         const KestraLib::CMotionConfig& motion, const KestraLib::CAudioConfig& audio,
                         KestraLib::IMotionThreadCallback* motionCallback,
                         KestraLib::IAudioThreadCallback* audioCallback);
  ~CRozuziStreamingThread() override;

  void RequestStop() override;
  bool RequestMotionEnable(bool enable);
  bool RequestAudioEnable(bool enable);
  void SetKeyValues(const KestraLib::ParameterMap& options);

  // On a kit thread, under the video lock / the audio lock.
  void OnVideoStream(const char* data, int size);
  // True when the streaming thread should be woken.
  bool OnAudioStream(const char* data, int size);

  int sessionTag = 0;
  std::string uid;
  CPLRuzEru* m_objCam = nullptr;
  KestraLib::ParameterMap options;
  KestraLib::CNetworkConfig network;
  KestraLib::CMotionConfig motion;
  KestraLib::CAudioConfig audioConfig;
  KestraLib::IMotionThreadCallback* motionCallback;
  KestraLib::IAudioThreadCallback* audioCallback;
  std::atomic<bool> motionEnabled{false};
  std::atomic<bool> audioEnabled{false};
  platform::CEvent videoEvent{true, false};
  platform::CEvent audioEvent{true, false};
  unsigned long audioBufferingMax = 100;
  int width = 0, height = 0;
  int waitAfterDisConnectMs = -1;
  int waitAfterTerminateMs = -1;
  int errorType = 0, errorCode = 0;
  std::string errorMessage;
  std::atomic<bool> disableRequested{false};
  bool replaced = false;
  std::atomic<bool> working{false};
  CRozuziMotionAudioThread* owner;

 protected:
  void ThreadMain() override;

 private:
  // A queued video item: a frame, or a configuration learnt from the stream that the host is
  // told about before the frames after it.
  struct VideoItem {
    std::unique_ptr<KestraLib::CBinary> frame;
    std::unique_ptr<KestraLib::CMotionConfig> config;
  };

  bool ChooseSession(bool& first, std::string& failure);
  bool InitializeBridge();
  bool ConnectCamera();
  void AnnounceSession();
  void transportBinary();
  void UpdateMotionConfig(const std::string& text);
  void LeaveRegistry();
  void SetError(int type, int code, const std::string& message);

  std::vector<VideoItem> videoQueue;
  std::vector<std::unique_ptr<KestraLib::CBinary>> audioQueue;
};
