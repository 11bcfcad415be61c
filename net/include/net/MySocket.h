// CMySocket: the older client socket of the camera plug-ins, beside CMyLockedSocket. The same
// job, error pairs, header parsing and handler slots, with a receive loop on a thread the
// socket owns (joined by Close and the destructor), one lock, no proxies and no socket log.
// Also the byte-pattern search of the multipart readers, FindBytesQuickSearch.
//
// A subclass that overrides the handlers calls Close in its own destructor, so that the
// receive loop has ended before the subclass's part is gone.
#pragma once

#include "net/SocketCore.h"
#include "platform/socket.h"
#include "platform/thread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CMySocket : public CSocketCore {
 public:
  CMySocket();
  virtual ~CMySocket();
  CMySocket(const CMySocket&) = delete;
  CMySocket& operator=(const CMySocket&) = delete;

  // Slot 1: as CMyLockedSocket::Create; the receive loop is started by AttachEvents.
  virtual bool Create(int type, int protocol, int localPort);
  // Slots 2 to 4 (close, receive, send): the one empty body until a subclass overrides them.
  virtual void OnClose(int error) { OnEventNoOp(error); }
  virtual void OnReceive(int error) { OnEventNoOp(error); }
  virtual void OnSend(int error) { OnEventNoOp(error); }
  static void OnEventNoOp(int) {}

  // Resolve, the select test and the pending connect; the 1 MB buffer under the lock.
  bool Connect(const std::string& host, int port);
  // A zero-terminated text, flags 0.
  int Send(const char* text);
  // Bytes with a length (0 or less: the text up to its zero) and flags.
  int Send(const char* data, int length, int flags);
  // Reads until the buffer holds count bytes. Without a buffer, or with a count below 0 or
  // above kMaxPeerLength: (1, -4) and false, nothing allocated or read.
  bool Receive(std::int64_t count);
  bool ReadHttpResponseHeader();
  std::string GetHeader(const std::string& name) const;
  void ClearBuffer();
  // Waits for the response-ready flag: 0; the error code once one is set; (1, -1) when the
  // receive loop has ended; (1, 258) at the time-out or a stop request.
  int WaitForResponse();
  // The same, waiting at most `limit` ms (never longer than the socket's own time-out); the
  // receive loop keeps its own deadline.
  int WaitForResponse(unsigned limit);
  // Waits for the response-ready flag: 0; the error code once one is set; -1 when the receive
  // loop has ended; 258, with error type 1, at the time-out.
  int WaitConnected();
  bool IoCtl(long command, unsigned long* argument);
  // Signals the network event (the loop ends), waits for the loop, closes events and socket.
  void Close();
  // Step 4 of Create: keeps the socket, makes the events, selects the network events and
  // starts the receive loop. Failure (1, -1).
  bool AttachEvents(platform::SOCKET socket);

  // Sets the stop flag; the waits wake while it or the closing flag is set.
  void SetStopRequested(int value);

  // Fields beyond the shared ones (CSocketCore).
  std::recursive_mutex m_lock;
  std::atomic<int> m_bLoopRunning{0};
  std::atomic<int> m_bLoopEnded{0};

 protected:
  bool ConnectWithTimeout();
  static unsigned ReceiveLoop(void* socket);
  void RunReceiveLoop();
  std::unique_ptr<platform::CThread> m_loop;
  std::atomic<unsigned> m_loopStarts{0};
  // A datagram socket's handler is called also for an empty datagram, whose read re-arms the
  // read notification (otherwise one empty datagram would silence the socket).
  bool m_bDatagram = false;
};

// The first match of the pattern in the haystack, or null (quick search, the shift taken from
// the byte just after the window). Null when the pattern or the table is missing or the
// haystack is shorter than the pattern; the haystack itself for an empty pattern. The table
// (256 entries) is built when *tableReady is missing or false, which then becomes true.
const std::uint8_t* FindBytesQuickSearch(std::size_t haystackLength, const std::uint8_t* pattern,
                                         std::size_t patternLength, std::size_t* shiftTable, bool* tableReady,
                                         const std::uint8_t* haystack);
