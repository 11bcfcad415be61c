// The state and the steps of one motion-JPEG stream: the request built from the camera-model
// entries, the UID request, the stream socket, the keep-alive thread, the stop command and the
// error pair that ends the stream.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Plugin.h"
#include "net/MotionJpegThread.h"
#if KESTRA_MJPEG_VARIANT == 0 || KESTRA_MJPEG_VARIANT == 1
#include "net/MJpegSocket.h"
#endif

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CMotionJpegThread::Impl {
 public:
  Impl(const KestraLib::CNetworkConfig& network, const KestraLib::CMotionConfig& motion,
       KestraLib::IMotionThreadCallback* callback);
  virtual ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Reads the options, fetches the UID, connects, sends the request and judges the answer;
  // starts the keep-alive thread for a working stream.
  void Open(const KestraLib::ParameterMap& options);
  // Paces, reads one part and delivers it; a failed read sets the error pair.
  void Read();
  // Ends the keep-alive thread, sends the stop command, reports the end, closes the socket.
  void Close();
  // Ends the keep-alive thread and closes the socket without a word to the host.
  void Abandon();
  // The stream request; the session-cookie line logs in here once per stream (GetCookie).
  std::string BuildRequest(const KestraLib::ParameterMap& options);
  // The session-cookie line: a GET of the login path with the extra header lines; a 200 answer
  // sets the cookie (its Set-Cookie value before the first ";"), another status the error pair.
  void GetCookie(const std::wstring& path, const std::string& extraLines);
  // The stop request: sets the stop flag of the stream socket and of the sockets of the opening
  // and keep-alive requests in progress, so that the read or the answer wait ends at once; such
  // a socket made later is stopped as it is made. The Teli line also sets the read-abort flag.
  void AbortRead();
  // A GET of the path on a socket of its own; the body of a 200 answer with a content length
  // above 3, at most maxBody bytes of it. A failed create or connect writes the error pair. A
  // stoppable request (UID, keep-alive) ends at the stop request; the stop command is not.
  std::string HttpGet(const std::string& path, bool wantBody, std::int64_t maxBody, bool stoppable = true);
  void FetchUid();
  // Starts the keep-alive thread (Open does this for a working stream).
  void StartKeepAlive();

  // The "Authorization: Basic" value of the configured credentials.
  std::string Credentials() const;
  // A UID the camera sent is used only when every byte is printable ASCII without the blank.
  static bool IsUsableUid(const std::string& uid);
  // The UID in a UID answer: a leading byte-order mark dropped, every CR removed, then the
  // whole body matched by the expression (its "\\r" and "\\n" read as CR and LF); the first
  // group when it is usable, else empty. An expression that does not compile throws
  // boost::regex_error.
  static std::string ExtractUid(std::string body, std::string expression);

  KestraLib::CNetworkConfig m_network;
  KestraLib::CMotionConfig m_motion;
  KestraLib::IMotionThreadCallback* MotionCallback;
  KestraLib::ParameterMap m_options;
  std::wstring m_strUID;
  int m_nBufferSize;
  int m_nFrameInterval;
  std::atomic<int> m_nErrorType{0};
  std::atomic<int> m_nErrorCode{0};
  std::string m_strReason;
  std::uint64_t m_lastFrameTick = 0;
  std::unique_ptr<CMotionJpegThread::CMJpegSocket> m_lpJpegSocket;
  int m_nKeepAliveInterval = -1;
  std::string m_strKeepAlive;
  std::string m_strStopObject;
  std::wstring m_strCookie;  // the session cookie of the cookie line; empty until the login succeeded
  int m_bWorking = 0;        // the Teli line: a picture was delivered
  std::mutex m_socketLock;   // the stream socket between the stream thread and the stop request
  std::vector<CMotionJpegThread::CMJpegSocket*> m_stoppable;  // sockets of requests in progress
  bool m_bStopRequested = false;                              // under m_socketLock

  // The clock of the keep-alive thread (milliseconds); a test may make time pass faster.
  std::function<std::uint64_t()> m_keepAliveClock;

 private:
  void ThreadForKeepAlive();
  void StopKeepAlive();
  void SetErrorFrom(const CMotionJpegThread::CMJpegSocket& socket);
  // A socket of a request in progress, reachable by the stop request while it is held.
  class CStoppable {
   public:
    CStoppable(Impl& impl, CMotionJpegThread::CMJpegSocket* socket);
    ~CStoppable();
    CStoppable(const CStoppable&) = delete;
    CStoppable& operator=(const CStoppable&) = delete;

   private:
    Impl& m_impl;
    CMotionJpegThread::CMJpegSocket* m_socket;
  };
  bool StopRequested();

  std::mutex m_keepAliveLock;
  std::condition_variable m_keepAliveWake;
  bool m_keepAliveStop = false;
  std::thread m_keepAlive;
};
