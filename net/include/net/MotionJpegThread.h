// CMotionJpegThread: the stream thread of the motion-JPEG takers. It opens the camera's
// stream through its socket, CMotionJpegThread::CMJpegSocket, delivers each part (or picture
// unit) as one frame to the host's callback, and reports the end of the stream with the mapped
// error. Its state lives in CMotionJpegThread::Impl (the takers' own code, net/mjpegtaker).
//
// The takers are one code built once per camera line, chosen by KESTRA_MJPEG_VARIANT:
//   0 plain multipart (LiveHttpMjpeg), 1 session cookie and end-of-image cut (LiveHttpMjpegSx),
//   2 camera agent (LiveHttpMjpegTorvik), 3 Teli units (LiveHttpMjpegTeli2).
// The socket is the one of that line: net/MJpegSocket.h over CMySocket for 0 and 1,
// CLockedMJpegSocket for 2 and CTeliJpegSocket for 3 (both over CMyLockedSocket).
#pragma once

#ifndef KESTRA_MJPEG_VARIANT
#define KESTRA_MJPEG_VARIANT 0
#endif

#if KESTRA_MJPEG_VARIANT == 2
#include "net/LockedMJpegSocket.h"
#elif KESTRA_MJPEG_VARIANT == 3
#include "net/TeliJpegSocket.h"
#endif

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Plugin.h"
#include "KestraLib/Thread.h"

class CMotionJpegThread : public KestraLib::CWorkerThread {
 public:
#if KESTRA_MJPEG_VARIANT == 2
  using CMJpegSocket = CLockedMJpegSocket;
#elif KESTRA_MJPEG_VARIANT == 3
  using CMJpegSocket = CTeliJpegSocket;
#else
  class CMJpegSocket;
#endif
  class Impl;

  // Copies the configurations; reads "BufSize" and "RecvIntervalTime" (a missing key throws the
  // key-value list's error). The callback stays the host's and may be null.
  CMotionJpegThread(const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
                    KestraLib::IMotionThreadCallback* callback);
  ~CMotionJpegThread() override;

  // The worker's stop request; it also stops the stream socket, so that the part or unit read in
  // progress (or the wait for the stream's answer) ends at once and the thread closes without
  // an error.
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
