// CBinaryTakerLive: the live-taker object of the P2P taker (H.264 video and PCM audio of
// P2P cameras through the camera-module bridge).
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Plugin.h"

class CBinaryTakerLive final : public KestraLib::IBinaryTakerLive {
 public:
  CBinaryTakerLive() = default;
  ~CBinaryTakerLive() override = default;

  // The running acquisition is handed over through holder, which then owns it; the callbacks are
  // plain pointers whose ownership stays with the caller.
  void StartMotionAudioThread(std::unique_ptr<KestraLib::IMotionAudioThread>& holder,
                              KestraLib::IMotionThreadCallback* motionCallback, bool motionOn,
                              KestraLib::IAudioThreadCallback* audioCallback, bool audioOn) override;
  void StartMotionThread(std::unique_ptr<KestraLib::IThread>& holder, KestraLib::IMotionThreadCallback* callback) override;
  void StartAudioThread(std::unique_ptr<KestraLib::IThread>& holder, KestraLib::IAudioThreadCallback* callback) override;
  std::unique_ptr<KestraLib::IBinaryBlock> TakeImage() override;

  using KestraLib::IBinaryTakerLive::Initialize;
  // The using line above keeps the base class's other Initialize overloads callable on this type;
  // without it this override would hide them.
  void Initialize(const KestraLib::ParameterMap& parameters, const FuncCodeSet& serve, const DependMap& depends,
                  const void* reserved, const KestraLib::CNetworkConfig& network,
                  const KestraLib::CMotionConfig& motion, const KestraLib::CImageConfig& image,
                  const KestraLib::CAudioConfig& audio) override;
  bool Check() override;

 private:
  // Returns an owning pointer, so an acquisition that is not passed on ends with it.
  std::unique_ptr<KestraLib::IMotionAudioThread> Make(int line, KestraLib::IMotionThreadCallback* motionCallback,
                                                      bool motionOn, KestraLib::IAudioThreadCallback* audioCallback,
                                                      bool audioOn);

  // Held by value, so these members do not depend on how long the objects given to Initialize
  // live. Four of them share their names with its parameters; a definition that keeps those names
  // reaches the members through this.
  KestraLib::ParameterMap options;
  KestraLib::CNetworkConfig network;
  KestraLib::CMotionConfig motion;
  KestraLib::CImageConfig image;
  KestraLib::CAudioConfig audio;
};
