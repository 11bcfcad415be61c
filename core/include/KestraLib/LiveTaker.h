// The live-taker plug-in interface, the running acquisition it hands back, the callbacks through
// which a stream thread reports to its host, and the function codes by which a camera's
// acquisition is split among several taker libraries.
//
// Callbacks come on the taker's stream thread: OnAfterThreadStart first, OnBeforeThreadStop
// last. A callback that receives a frame owns it. Error pointers belong to the caller and are
// valid only during the call (keep a CException through Clone, other exceptions by copy).
#pragma once

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Exception.h"
#include "KestraLib/Plugin.h"
#include "KestraLib/Thread.h"
#include "platform/export.h"

#include <exception>
#include <map>
#include <memory>
#include <set>

namespace KestraLib {

class CTimeStamp;
class CNetworkConfig;
class CMotionConfig;
class CImageConfig;
class CAudioConfig;
class CRetryConfig;

// The host's callback for the state events of one stream thread.
class KESTRA_VISIBLE INetworkThreadCallback {
 public:
  virtual ~INetworkThreadCallback() = default;
  virtual void OnAfterThreadStart(const CTimeStamp& time) = 0;
  virtual void OnEnterEnable(const CTimeStamp& time) = 0;
  virtual void OnEnterConnect(const CTimeStamp& time) = 0;
  virtual void OnEnterWork(const CTimeStamp& time) = 0;
  virtual void OnEnterCleanup(const CTimeStamp& time) = 0;
  // Waiting before the next attempt; error is what ended the last one.
  virtual void OnEnterSleep(const CTimeStamp& time, const std::exception* error) = 0;
  virtual void OnEnterDisable(const CTimeStamp& time) = 0;
  // The thread ends; error is what ended it, null after a normal stop.
  virtual void OnBeforeThreadStop(const CTimeStamp& time, const std::exception* error) = 0;

 protected:
  INetworkThreadCallback() = default;
  INetworkThreadCallback(const INetworkThreadCallback&) = delete;
  INetworkThreadCallback& operator=(const INetworkThreadCallback&) = delete;
};

class KESTRA_VISIBLE IMotionThreadCallback : public INetworkThreadCallback {
 public:
  // The configuration the stream runs with (decoder parameters under "Motion.DecodeParam.").
  virtual void OnAfterChangeMotionConfig(const CMotionConfig& config) = 0;
  // One received frame; the receiver owns it.
  virtual void OnAfterTakeMotionBinary(std::unique_ptr<CBinary> frame) = 0;
};

class KESTRA_VISIBLE IAudioThreadCallback : public INetworkThreadCallback {
 public:
  virtual void OnAfterChangeAudioConfig(const CAudioConfig& config) = 0;
  virtual void OnAfterTakeAudioBinary(std::unique_ptr<CBinary> block) = 0;
};

// A running acquisition of motion and audio together.
class KESTRA_VISIBLE IMotionAudioThread : public IThread {
 public:
  virtual void RequestMotionEnable(bool enable) = 0;
  virtual void RequestAudioEnable(bool enable) = 0;
};

// The starts and the still image of a taker. Each start puts the running thread into the out
// pointer (destroying what it held); the caller owns it, stops it, waits for it and destroys it.
class KESTRA_VISIBLE IBinaryTaker {
 public:
  virtual ~IBinaryTaker() = default;
  virtual void StartMotionAudioThread(std::unique_ptr<IMotionAudioThread>& thread,
                                      IMotionThreadCallback* motionCallback, bool motionEnabled,
                                      IAudioThreadCallback* audioCallback, bool audioEnabled) = 0;
  virtual void StartMotionThread(std::unique_ptr<IThread>& thread,
                                 IMotionThreadCallback* callback) = 0;
  virtual void StartAudioThread(std::unique_ptr<IThread>& thread,
                                IAudioThreadCallback* callback) = 0;
  // One still image.
  virtual std::unique_ptr<IBinaryBlock> TakeImage() = 0;

 protected:
  IBinaryTaker() = default;
  IBinaryTaker(const IBinaryTaker&) = delete;
  IBinaryTaker& operator=(const IBinaryTaker&) = delete;
};

// The live-taker plug-in (exports CreateBinaryTakerLive / DeleteBinaryTakerLive). Calling
// order: Create; Initialize once; starts and still images; Delete after every thread of the
// taker has ended and been destroyed. An implementation that overrides one Initialize should
// bring the other into scope (using IBinaryTakerLive::Initialize).
class KESTRA_VISIBLE IBinaryTakerLive : public IBinaryTaker {
 public:
  enum class enFuncCode {
    Motion = 1,
    Audio = 2,
    MotionAudio = 3,
    MotionRetry = 4,
    AudioRetry = 5,
    MotionAudioRetry = 6,
    Image = 7,
    Check = 8,
  };
  using FuncCodeSet = std::set<enFuncCode>;
  // The parts serving the codes a part depends on; the pointers stay owned by the host.
  using DependMap = std::map<enFuncCode, IBinaryTakerLive*>;

  // An operation this library does not provide.
  class KESTRA_VISIBLE CException_NonSupportFunc : public CException_LogicError {
   public:
    CException_NonSupportFunc(const char* revision, const char* file, int line)
        : CException_LogicError(revision, file, line, nullptr) {}
    CException_NonSupportFunc(const CException_NonSupportFunc&) = default;
    ~CException_NonSupportFunc() override = default;
    std::unique_ptr<CException> Clone() const override {
      return std::unique_ptr<CException>(new CException_NonSupportFunc(*this));
    }
  };

  // Initialize found a code this part depends on missing from the depend map.
  class KESTRA_VISIBLE CException_CannotAccessDependFunc : public CException_LogicError {
   public:
    CException_CannotAccessDependFunc(const char* revision, const char* file, int line)
        : CException_LogicError(revision, file, line, nullptr) {}
    CException_CannotAccessDependFunc(const CException_CannotAccessDependFunc&) = default;
    ~CException_CannotAccessDependFunc() override = default;
    std::unique_ptr<CException> Clone() const override {
      return std::unique_ptr<CException>(new CException_CannotAccessDependFunc(*this));
    }
  };

  // The configurations the part serving code should run with. This body makes no demand: it
  // destroys what config holds and leaves it null. The three reserved arguments are unread.
  virtual void GetDependConfig(std::unique_ptr<CTakerConfigSet>& config, enFuncCode code,
                               const void* reserved1, const void* reserved2,
                               const void* reserved3, const CTakerConfigSet& own) {
    (void)code;
    (void)reserved1;
    (void)reserved2;
    (void)reserved3;
    (void)own;
    config.reset();
  }

  // parameters: the library's parameters from the camera-model file; serve: the codes this
  // part serves; depends: the parts serving the codes it depends on; reserved: unread.
  virtual void Initialize(const ParameterMap& parameters, const FuncCodeSet& serve,
                          const DependMap& depends, const void* reserved,
                          const CNetworkConfig& network, const CMotionConfig& motion,
                          const CImageConfig& image, const CAudioConfig& audio) = 0;

  // With a retry configuration. This body drops it and calls the eight-argument form; a
  // retrying taker overrides both.
  virtual void Initialize(const ParameterMap& parameters, const FuncCodeSet& serve,
                          const DependMap& depends, const void* reserved,
                          const CNetworkConfig& network, const CMotionConfig& motion,
                          const CImageConfig& image, const CAudioConfig& audio,
                          const CRetryConfig& retry) {
    (void)retry;
    Initialize(parameters, serve, depends, reserved, network, motion, image, audio);
  }

  virtual bool Check() = 0;
};

// The eight valid function codes, 1 to 8: the same set object on every call, built once per
// library; safe from any thread.
const std::set<IBinaryTakerLive::enFuncCode>& GetAllFuncCodes();

}  // namespace KestraLib
