// The acquisition of the composite taker: the motion part's and the audio part's stream
// threads side by side, each inside a disable-thread state machine, presented to the host as
// one motion-and-audio thread. When one medium finishes, the other is stopped too.
#pragma once

#include "DisableThread.h"

#include <atomic>
#include <memory>

namespace LiveCompose {

// One medium over the part that serves it.
class CMotionThread final : public CDisableThread {
 public:
  CMotionThread(KestraLib::IBinaryTakerLive* part, KestraLib::IMotionThreadCallback* client);
  ~CMotionThread() override;
  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

class CAudioThread final : public CDisableThread {
 public:
  CAudioThread(KestraLib::IBinaryTakerLive* part, KestraLib::IAudioThreadCallback* client);
  ~CAudioThread() override;
  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

class CMotionAudioThread final : public KestraLib::IMotionAudioThread {
 public:
  // Links the two media through their finish lists and starts them with their flags; a failing
  // start of a part propagates (after the medium started before it has been stopped).
  CMotionAudioThread(KestraLib::IBinaryTakerLive* motionPart, KestraLib::IMotionThreadCallback* motionClient,
                     bool motionEnabled, KestraLib::IAudioThreadCallback* audioClient, bool audioEnabled,
                     KestraLib::IBinaryTakerLive* audioPart);
  ~CMotionAudioThread() override;

  void RequestStop() override;
  bool IsRequiredStop() const override;
  // -1 waits for motion, then audio; otherwise the budget is shared, motion first.
  void BlockWhileRunning(KestraLib::DWORD milliseconds) override;
  bool IsRunning() const override;
  void RequestMotionEnable(bool enable) override;
  void RequestAudioEnable(bool enable) override;

 private:
  void Shutdown() noexcept;

  std::atomic<bool> m_stop{false};
  std::unique_ptr<CMotionThread> m_motion;
  std::unique_ptr<CAudioThread> m_audio;
};

}  // namespace LiveCompose
