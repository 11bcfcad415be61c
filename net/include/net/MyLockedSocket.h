// CMyLockedSocket: the client socket that the camera plug-ins compile in. One IPv4 socket in
// non-blocking mode with event notification, a receive thread (CMyThread) that turns network
// events into calls of the overridable handlers, a locked receive buffer, an HTTP response
// header reader, and sending directly or through HTTP proxies.
//
// Nothing throws. Every failure is recorded in the error type (1 socket or protocol failure;
// 2 an answer a subclass refuses; 3 a system failure of a subclass) and the error code (a
// Windows Sockets number; 258 time-out or stop request; 1460 header refused or not complete in
// time; -1 event or thread failure, or a connection the peer closed; -4 a length the peer
// announced that is refused), which the owner reads after each call.
//
// One HTTP exchange: construct; Create(1, 6, 0); SetProxyServerList if any; Connect(host,
// port); SetResponseReady(0) and ClearBuffer; Send or SendViaProxy; the receive thread calls
// OnReceive, whose override calls ReadHttpResponseHeader and Receive and then sets the
// response-ready flag; WaitForResponse; read status, headers and buffer; Close; destroy.
//
// The flags that the two threads share are atomics, each set through its own setter, which
// wakes the waits of the other thread. The receive buffer's pointer and counts are atomics
// too: the two threads hand them over through the network, which no lock orders.
//
// A subclass that overrides the handlers calls Close in its own destructor, so that the
// receive thread has ended before the subclass's part is gone.
#pragma once

#include "KestraLib/Thread.h"
#include "net/SocketCore.h"
#include "platform/socket.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CMyLockedSocket : public CSocketCore {
 public:
  // The receive thread: waits on the network and stop events and calls the handlers.
  class CMyThread : public KestraLib::CWorkerThread {
   public:
    explicit CMyThread(CMyLockedSocket* socket) : m_socket(socket) {}
    // A running thread is asked to stop and waited for.
    ~CMyThread() override;
    // The worker's stop request; also signals the socket's stop event, so the loop wakes.
    void RequestStop() override;

   protected:
    void ThreadMain() override;

   private:
    CMyLockedSocket* m_socket;
  };

  struct ProxyEntry {
    std::string host;
    int port;
  };

  CMyLockedSocket();
  virtual ~CMyLockedSocket();
  CMyLockedSocket(const CMyLockedSocket&) = delete;
  CMyLockedSocket& operator=(const CMyLockedSocket&) = delete;

  // Slot 1: makes and sets up the socket (type 1 stream or 2 datagram, protocol 6 for TCP) and
  // starts the receive thread. With localPort 1 or more it binds to that port.
  virtual bool Create(int type, int protocol, int localPort);
  // Slots 2 to 4: empty here; subclasses override OnReceive.
  virtual void OnClose(int error);
  virtual void OnReceive(int error);
  virtual void OnSend(int error);

  // Direct or proxied connect; allocates a fresh 1 MB receive buffer on success.
  bool Connect(const std::string& host, int port);
  // Sends until all is sent, an error, a stop request or the time-out. A length of 0 or less
  // sends the text up to its terminating zero. Answers the bytes sent.
  int Send(const char* data, int length, int flags);
  // With a proxy list, sends the text with "http://host:port" of the target inserted after the
  // request line's first blank; otherwise Send. Answers the bytes of the text sent.
  int SendViaProxy(const char* data, int length, int flags);
  // One recv: 0 when closed, -1 when a stop was requested, else recv's result.
  int Recv(char* buffer, int size, int flags);
  // Reads until the buffer holds count bytes. A count below 0 or above kMaxPeerLength is
  // refused with (1, -4) before anything is allocated or read.
  bool Receive(std::int64_t count);
  // Reads and parses one response header; the body bytes already received go to the start of
  // the receive buffer.
  bool ReadHttpResponseHeader();
  // The value of the lower-case header name in the last header read; empty when absent.
  std::string GetHeader(const std::string& name);
  // Data length 0, buffer zeroed, header map emptied (the status stays).
  void ClearBuffer();
  // Waits for the response-ready flag: 0, or the error code (258 also for a stop request).
  int WaitForResponse();
  bool IoCtl(long command, unsigned long* argument);
  // Stops the receive thread and closes the events and the socket.
  void Close();

  // "host:port" entries separated by "|"; an entry that does not split into exactly two parts
  // is skipped. Connections then go through the proxies in order.
  void SetProxyServerList(const std::string& list);
  // Resolves the host (a name or a dotted address) into the peer address with the port, and
  // checks the socket; a failure closes the socket.
  bool Resolve(const std::string& host, int port);
  // Keeps host and port as the current attempt (the sendto peer) and resolves them.
  bool SetPeer(const std::string& host, int port);
  // Step 4 of Create for a socket the caller made or bound: keeps it, makes the events,
  // selects the network events and starts the receive thread. Failure (1, -1).
  bool AttachEvents(platform::SOCKET socket);

  // Sets the stop flag; the waits wake while it, the closing or the closed flag is set.
  void SetStopRequested(int value);

  // Fields beyond the shared ones (CSocketCore); the owner reads them directly.
  std::recursive_mutex m_bufferLock;
  std::atomic<int> m_bThreadRunning{0};
  std::string m_strTargetHost;
  int m_nTargetPort = 0;
  std::recursive_mutex m_socketLock;
  std::recursive_mutex m_headerLock;
  std::shared_ptr<CMyThread> m_thread;
  std::vector<ProxyEntry> m_proxies;
  const void* m_hLogModule;

 protected:
  // Direct connect to the current host and port through Resolve; used by both connect paths.
  bool ConnectWithTimeout();
  bool AllocateReceiveBuffer();
  bool ConnectViaProxies(const std::string& host, int port);
  // The send loop of Send and SendViaProxy.
  int SendAll(const char* data, int length, int flags);

  // Keeps the socket, makes the events and selects the network events, without starting a
  // thread. Failure (1, -1).
  bool SelectEvents(platform::SOCKET socket);
  // Starts a receive thread whose ThreadMain runs ReceiveThreadMain, and waits until its loop
  // has marked itself running. Failure (1, -1).
  bool StartReceiveThread(KestraLib::CWorkerThread& thread);
  // The receive loop, run by the thread given.
  void ReceiveThreadMain(KestraLib::CWorkerThread& thread);
  // Whether a read notification goes on to OnReceive: bytes waiting (pending, the FIONREAD
  // count) or a read error. The TLS socket asks its session instead, so that records of its
  // own (session tickets after the handshake) never start an answer read.
  virtual bool HasDataToReceive(unsigned long pending, int error);
  // Refuses a count the peer announced that fails the length cap ((1, -4)), and grows the
  // buffer to count + 100 bytes when it is smaller, keeping the bytes held.
  bool GrowReceiveBuffer(std::int64_t count);
  // With the status-line check on: true (with the raw text kept and (1, 1460)) when the first
  // line held is not an HTTP status line.
  bool StatusLineRefused(const char* text, int held);
  // Parses a complete header (end: its match of FindHttpHeaderEnd) into the status, reason and
  // header map, and moves the body bytes held after it to the receive buffer.
  bool TakeParsedHeader(const char* text, int held, const char* end);

 private:
  void SetThreadRunning(int value);

  std::atomic<unsigned> m_loopStarts{0};
};
