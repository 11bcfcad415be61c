// CRtspMotionAudioThread: one running acquisition of an RTSP taker, owning one stream thread
// for both media or one per medium, and the acquisition's first sender report (one time line
// for its video and audio). Also the rules that tell the camera lines built from these sources
// apart, and the unsupported-operation error of the takers.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "rtsp/RtspMulticastThread.h"

#include <atomic>
#include <memory>
#include <string>

// What one camera line changes in the taker and its stream threads.
struct CRtspTakerRules {
  std::string userAgent = "BinaryTaker";
  bool elmo = false;                // video path "object_video", no single-thread layout, its TEARDOWN
  bool keepSequenceHeader = false;  // reads "KeepSequenceHeader"
  bool reso = false;                // "Reso=W:H;" when the description has no picture size
  bool pictureSizeQuery = false;    // "obj_getwidth" before OPTIONS
  // LiveRtpMulticastGen2: second-generation stream threads, and stream paths chosen by a
  // quality above 90000 ("object_<q>", "object_audio_<q>").
  bool secondGeneration = false;
};

// Set by a module that builds second-generation acquisitions (each module keeps its own copy
// of the RTSP core): every acquisition built in it follows CRtspTakerRules::secondGeneration.
extern std::atomic<bool> ModuleRtspSecondGeneration;

// The IBinaryTakerLive::CException_NonSupportFunc of a taker's source, revision and line.
KestraLib::IBinaryTakerLive::CException_NonSupportFunc MakeNonSupportFuncError(const char* source,
                                                                                 const char* revision, int line);

class CRtspMotionAudioThread : public KestraLib::IMotionAudioThread {
 public:
  using ParameterMap = CRtspMulticastThread::ParameterMap;

  CRtspMotionAudioThread(const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                         KestraLib::IMotionThreadCallback* motionCallback, const KestraLib::CAudioConfig& audio,
                         KestraLib::IAudioThreadCallback* audioCallback, bool motionEnabled, bool audioEnabled,
                         const CRtspTakerRules& rules = {});
  // Stops and joins every stream thread before it is freed.
  ~CRtspMotionAudioThread() override;

  void RequestStop() override;
  bool IsRequiredStop() const override { return m_bStop; }
  // -1 (INFINITE): until no stream thread runs; else while one runs and less than the time has
  // passed, in 500 ms sleeps.
  void BlockWhileRunning(KestraLib::DWORD milliseconds) override;
  bool IsRunning() const override;
  void RequestMotionEnable(bool enable) override;
  void RequestAudioEnable(bool enable) override;
  void Stop() {}

  // Builds the stream threads of the layout from the parameter map.
  void SetModelParameters(const ParameterMap& parameters);
  // Sets the single thread's flags and starts it, then the video and audio threads.
  void StartThreads();

  CFirstSenderReport* FirstSenderReport() { return &m_firstReport; }
  CRtspMulticastThread* SingleThread() const { return m_pSingle.get(); }
  CRtspMulticastThread* VideoThread() const { return m_pVideo.get(); }
  CRtspMulticastThread* AudioThread() const { return m_pAudio.get(); }
  bool IsSplit() const { return m_bSplit; }

 private:
  std::unique_ptr<CRtspMulticastThread> MakeThread(int mediaMode, const std::string& path);
  std::string VideoPath() const;
  std::string AudioPath() const;
  // The second generation's start paths: the quality's keys above 90000, else VideoPath and
  // AudioPath.
  std::string QualityVideoPath() const;
  std::string QualityAudioPath() const;
  void Enable(bool video, bool enable);

  std::unique_ptr<CRtspMulticastThread> m_pSingle, m_pVideo, m_pAudio;
  KestraLib::CNetworkConfig m_network;
  KestraLib::CMotionConfig m_motion;
  KestraLib::IMotionThreadCallback* m_pMotionCallback;
  KestraLib::CAudioConfig m_audio;
  KestraLib::IAudioThreadCallback* m_pAudioCallback;
  const bool m_bStop = false;
  bool m_bSplit = true;
  std::atomic<bool> m_bMotionEnabled;
  std::atomic<bool> m_bAudioEnabled;
  ParameterMap m_parameters;
  CFirstSenderReport m_firstReport;
  CRtspTakerRules m_rules;
};
