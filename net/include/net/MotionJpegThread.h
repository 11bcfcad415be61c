// CMotionJpegThread: the stream thread of the motion-JPEG takers. It opens the camera's
// multipart stream through its socket, CMotionJpegThread::CMJpegSocket (net/MJpegSocket.h),
// delivers each part as one frame to the host's callback, and reports the end of the stream
// with the mapped error. Its state lives in CMotionJpegThread::Impl (the takers' own code).
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Plugin.h"
#include "KestraLib/Thread.h"

class CMotionJpegThread : public KestraLib::CWorkerThread {
 public:
  class CMJpegSocket;
  class Impl;

  // Copies the configurations; reads "BufSize" and "RecvIntervalTime" (a missing key throws the
  // key-value list's error). The callback stays the host's and may be null.
  CMotionJpegThread(const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                    KestraLib::IMotionThreadCallback* callback);
  ~CMotionJpegThread() override;

  // The worker's stop request: seen between parts.
  void RequestStop() override;

  // The option map (the camera model's command entries) that the run opens the stream with.
  void SetOptions(const KestraLib::ParameterMap& options) { m_options = options; }
  Impl& GetImpl() { return *m_pImpl; }

 protected:
  void ThreadMain() override;

 private:
  Impl* m_pImpl;
  KestraLib::ParameterMap m_options;
};
