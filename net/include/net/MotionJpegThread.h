// CMotionJpegThread: the stream thread of the motion-JPEG takers. The socket it reads the
// camera's multipart answer through, CMotionJpegThread::CMJpegSocket, is shared code of the
// takers (net/MJpegSocket.h).
#pragma once

class CMotionJpegThread {
 public:
  class CMJpegSocket;
};
