// The frame of the HTTP audio senders: CBinarySender, which keeps the host's entries and
// configurations and starts one sending thread per call, and CHttpAudioOutThread, the sending
// thread with its queue, stop and wait operations, send loop, send retries, reply scan and end
// callbacks. Each build (TalkElmo, TalkAxis, TalkPanasonicBB, TalkTeli2) derives its thread
// from it and states only its connection set-up, its audio socket and its packet sending.
//
// The thread's own socket classes here are those of the Elmo build: CAudioOutSocket (the audio
// connection, with CreateUnbound) and CCommandSocket (the port query and the upload session),
// both over CMyLockedSocket.
#pragma once

#include "KestraLib/HostConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/Plugin.h"
#include "KestraLib/Sender.h"
#include "KestraLib/Thread.h"
#include "httpaudioout/AudioOutText.h"
#include "net/MyLockedSocket.h"
#include "net/MySocket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace audioout {

// What a build's exceptions carry: its revision text and the lines of the Start and wait
// failures and of the mapped end error.
struct CBuildInfo {
  const char* revision;
  int createEventLine;
  int beginThreadLine;
  int waitLine;
  int mappingLine;
};

// The source name of every exception the senders make.
inline constexpr char kSource[] = "HttpAudioOutThread";

// The OnClose of every sender socket: the close's error when none is recorded, the build's own
// closed-by-peer flag (when it has one) and the socket's closed flag, then a wake for the sending
// thread's waits on the socket.
void MarkClosed(CSocketCore& socket, int error, std::atomic<int>* closedByPeer = nullptr);

}  // namespace audioout

class CHttpAudioOutThread : public KestraLib::IAudioOutThread {
 public:
  class CAudioOutSocket;
  class CCommandSocket;

  // Copies both configurations, keeps the callback (may be null) and sets the module's socket
  // time-out to the network "Timeout" times 1000.
  CHttpAudioOutThread(const audioout::CBuildInfo& build, const KestraLib::CNetworkConfig& network,
                      const KestraLib::CAudioOutConfig& audioOut, KestraLib::INetworkThreadCallback* callback);
  // Stops and joins a run still going (each build's destructor does so first, while its own
  // members live), then frees the queue.
  ~CHttpAudioOutThread() override;

  // The stop event, and the stop flag and wake event of every socket of the run, so that a
  // read, wait or send in progress ends at once.
  void RequestStop() override;
  bool IsRequiredStop() const override;
  void BlockWhileRunning(KestraLib::DWORD milliseconds) override;
  bool IsRunning() const override;
  // Queues the block as it is, without copying its bytes; it is released once sent or dropped
  // (a block of size 0 is consumed and not queued).
  void PutAudio(std::unique_ptr<KestraLib::CBlockHandle> block) override;

  // Starts the sending thread (a running one is stopped and waited for first). Throws
  // CException_FatalSystemError with the build's revision when no event or thread is made.
  void Start();
  // A copy of the sender's entries; the Teli build also reads its numbers here (and throws).
  virtual void SetParameters(const KestraLib::ParameterMap& parameters) { m_parameters = parameters; }

  // For the receive threads of the sockets: the multipart boundary and the session number,
  // under the queue lock.
  void SetBoundary(const std::string& boundary);
  std::string Boundary() const;
  void SetSession(const std::string& session);
  std::string Session() const;

  // For the audio socket's receive thread: reply bytes that came with the reply header, which
  // the sending thread scans before it reads the connection itself.
  void HoldReplyBytes(const char* data, std::size_t length);

 protected:
  // The body of the sending thread: the frame's run (start callbacks, OpenSession, the send
  // loop, CloseSession, end callbacks). The Teli build runs its own.
  virtual void ThreadMain();
  // Step 2 of the run: the connections before the send loop.
  virtual void OpenSession() = 0;
  // Whether the audio connection exists (the loop runs while it does).
  virtual bool HasAudioConnection() const = 0;
  // Step 4.1: true when the closed audio connection ends the loop (the error recorded).
  virtual bool AudioConnectionEnded() = 0;
  virtual void SendAudioPacket(const std::uint8_t* data, std::size_t length) = 0;
  // Steps 5 and 6: close the connections, taking the audio socket's error when none is set.
  virtual void CloseSession() = 0;

  // The send loop of step 4.
  void RunSendLoop();
  // Step 4.2: with 5 or more queued, the newest alone (the others dropped); else the oldest.
  // The blocks dropped are released outside the lock.
  std::unique_ptr<KestraLib::CBlockHandle> TakeBlock();
  // The bytes of a taken block.
  static const std::uint8_t* DataOf(const KestraLib::CBlockHandle& block);
  static std::size_t SizeOf(const KestraLib::CBlockHandle& block);
  // The end callbacks of step 8.
  void ReportEnd();
  // Sends every byte with send on a non-blocking socket: a failed attempt waits up to 10 ms
  // for room and tries again, at most 101 more times in all (a partial send goes on with the
  // budget left); a stop ends it. The bytes sent.
  std::size_t SendWithRetries(CSocketCore& connection, const std::uint8_t* data, std::size_t length);
  // The frame's SendAudioPacket over one audio connection: the POST header once per connection
  // (sendText), then one read of the camera's reply bytes once its header was read (read: one
  // receive into the buffer, > 0 the bytes) scanned for stop signals ((2, -1): the block is
  // not sent), then the block with the retries ((1, -1) when they run out). The bytes sent.
  int SendMultipartAudio(CSocketCore& socket, const std::function<int(const std::string&)>& sendText,
                         const std::function<int(char*, int)>& read, const std::uint8_t* data, std::size_t length);
  // The loop's turn: at once when a block waits, else until one is put, a stop, or 5 ms.
  void WaitForBlock();
  // Waits up to the milliseconds or a stop; true when a stop was requested.
  bool SleepOrStop(unsigned milliseconds);

  // A socket of the run: RequestStop reaches it while it is watched (at once when the stop
  // came before).
  template <class Socket>
  void Watch(Socket* socket) {
    std::lock_guard<std::mutex> lock(m_watchLock);
    m_watched.push_back({socket, [socket] { socket->SetStopRequested(1); }});
    if (m_bStopping) socket->SetStopRequested(1);
  }
  void Unwatch(const void* socket);

  void SetError(int type, int code) {
    m_nErrorType = type;
    m_nErrorCode = code;
  }
  template <class Socket>
  void TakeSocketError(const Socket& socket) {
    SetError(socket.m_nErrorType, socket.m_nErrorCode);
  }
  // At the end of a run: the socket's error when none is recorded, except the time-out code
  // that a stop request itself gives a send or wait in progress.
  template <class Socket>
  void TakeClosingError(const Socket& socket) {
    if (m_nErrorCode != 0) return;
    if (IsRequiredStop() && socket.m_nErrorType == 1 && socket.m_nErrorCode == 258) return;
    TakeSocketError(socket);
  }
  std::string GetParameter(const wchar_t* key) const;
  std::string Server() const;
  std::string Credentials() const;
  void OnEnterConnect();
  void OnEnterWork();

  const audioout::CBuildInfo m_build;
  KestraLib::CNetworkConfig m_networkConfig;
  KestraLib::CAudioOutConfig m_audioOutConfig;
  KestraLib::INetworkThreadCallback* m_pCallback;
  KestraLib::ParameterMap m_parameters;
  int m_nStopOnClose = 1;
  std::atomic<int> m_nErrorType{0};
  std::atomic<int> m_nErrorCode{0};
  std::string m_strErrorText;
  std::string m_strPostHeader;
  int m_nHeaderSent = 0;
  audioout::CStopSignalScanner m_reply;

  // For each build's destructor: stops and joins the run.
  void StopAndJoin() noexcept;

 private:
  class CWorker;
  void Procedure();

  mutable std::mutex m_queueLock;
  std::deque<std::unique_ptr<KestraLib::CBlockHandle>> m_queue;  // under m_queueLock, oldest first
  std::string m_strBoundary;                      // under m_queueLock
  std::string m_strSession;                       // under m_queueLock
  std::string m_strHeldReply;                     // under m_queueLock
  bool m_bWake = false;                           // under m_queueLock: a stop ends the wait
  std::condition_variable m_queued;
  std::mutex m_watchLock;
  struct CWatched {
    const void* socket;
    std::function<void()> stop;
  };
  std::vector<CWatched> m_watched;  // under m_watchLock
  bool m_bStopping = false;         // under m_watchLock
  std::unique_ptr<CWorker> m_worker;
};

// The audio connection of the Elmo build: the reply header once per connection (the boundary
// taken from its content type), then the reply bytes stay in the socket for the sending thread.
class CHttpAudioOutThread::CAudioOutSocket : public CMyLockedSocket {
 public:
  explicit CAudioOutSocket(CHttpAudioOutThread* owner) : m_owner(owner) { m_bCheckStatusLine = 1; }
  ~CAudioOutSocket() override;
  void OnClose(int error) override;
  void OnReceive(int error) override;
  // Slot 5: a stream socket with the events and the receive thread, without binding, linger or
  // time-out options.
  virtual bool CreateUnbound(int type, int protocol);

  std::atomic<int> m_bClosedByPeer{0};
  CHttpAudioOutThread* const m_owner;
};

// One command request (the Elmo port query and upload session): the reply header once, its
// content type kept; the body is read by the thread.
class CHttpAudioOutThread::CCommandSocket : public CMyLockedSocket {
 public:
  CCommandSocket() = default;
  ~CCommandSocket() override;
  void OnClose(int error) override;
  void OnReceive(int error) override;

 private:
  std::string m_strContentType;  // the receive thread's alone
};

// The sender object of every build; `make` builds the build's thread.
class CBinarySender final : public KestraLib::IBinarySender {
 public:
  using MakeThread = std::unique_ptr<CHttpAudioOutThread> (*)(const KestraLib::CNetworkConfig&,
                                                              const KestraLib::CAudioOutConfig&,
                                                              KestraLib::INetworkThreadCallback*);
  explicit CBinarySender(MakeThread make) : m_make(make) {}
  void Initialize(const KestraLib::ParameterMap& parameters, const KestraLib::CNetworkConfig& network,
                  const KestraLib::CAudioOutConfig& audioOut) override;
  // A new thread with copies of the entries and configurations, started; an exception of
  // SetParameters or Start destroys it and reaches the host.
  void StartAudioOutThread(std::unique_ptr<KestraLib::IAudioOutThread>& thread,
                           KestraLib::INetworkThreadCallback* callback) override;

 private:
  MakeThread m_make;
  KestraLib::ParameterMap m_parameters;
  KestraLib::CNetworkConfig m_networkConfig;
  KestraLib::CAudioOutConfig m_audioOutConfig;
};

// The bodies of the exports CreateBinarySender and DeleteBinarySender, with their traces.
KestraLib::IBinarySender* CreateHttpAudioSender(CBinarySender::MakeThread make) noexcept;
void DeleteHttpAudioSender(KestraLib::IBinarySender* sender) noexcept;
