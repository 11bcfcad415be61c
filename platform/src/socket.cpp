/*
 * Offers Winsock-style calls over POSIX sockets and leaves the code of a failure in a per-thread
 * slot. WSAEventSelect ties a socket to an event in a shared table, and connect, send and recv
 * adjust that entry. WSAWaitForMultipleEvents polls the events with their sockets, Observe records
 * what poll saw and sets the event, and WSAEnumNetworkEvents hands the record over. No thread runs
 * in the background, so incoming data is noticed only while someone waits. The table lock is taken
 * before an event's own lock, never the other way round.
 */
#include "platform/socket.h"

#include "platform/syserror.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace platform {

// A manual-reset event that poll can watch: its descriptor is readable while it is set, and
// also after a nudge, which only asks a waiter to look at its sockets again.
class CWsaEvent {
 public:
  // Takes over the descriptor and closes it in the destructor.
  explicit CWsaEvent(int fd) : m_fd(fd) {}
  ~CWsaEvent() { ::close(m_fd); }

  int Descriptor() const { return m_fd; }
  // The flag is the real state and the descriptor only wakes pollers; changing both under the lock
  // keeps them in step.
  void Set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = true;
    Write();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
    Drain();
  }
  // Asks the flag, since a nudge makes the descriptor readable without setting the event.
  bool IsSet() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_signalled;
  }
  // Leaves the flag alone, so a waiter wakes, builds its poll set again and goes on waiting.
  void Nudge() { Write(); }
  // After the descriptor was seen readable: drops nudges, keeps a set state readable.
  void Acknowledge() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Draining a set event would hide it from others that poll the same descriptor.
    if (!m_signalled) Drain();
  }

  SOCKET selected = INVALID_SOCKET;  // guarded by the selection table's lock

 private:
  void Write() {
    const std::uint64_t one = 1;
    // The write can fail when the counter is full, but then the descriptor is readable anyway, so
    // the result does not matter.
    [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
  }
  void Drain() {
    std::uint64_t count = 0;
    // One read takes the whole count, however many writes came before. On an empty counter it
    // returns at once because the descriptor is non-blocking.
    [[maybe_unused]] const ssize_t n = ::read(m_fd, &count, sizeof count);
  }

  int m_fd;
  std::mutex m_mutex;
  bool m_signalled = false;
};

namespace {

// One slot per thread, so a failure elsewhere cannot replace the code before the caller reads it.
// Successful calls do not clear it.
thread_local int t_lastError = 0;
std::atomic<int> g_startups{0};

int Fail(int error) {
  t_lastError = error;
  return SOCKET_ERROR;
}

// Call this before anything else that may change errno.
int FailErrno() { return Fail(WsaErrorFromErrno(errno)); }

// What WSAEventSelect asked of one socket, and what has been seen of it.
struct Selection {
  // Not owned. WSACloseEvent removes the entry before it deletes the event.
  WSAEVENT event = nullptr;
  long mask = 0;
  bool stream = true;
  // poll reports a hang-up on a stream socket that was never connected, and Observe would take
  // that for a close.
  bool watching = false;       // a connection exists or is being made (stream sockets)
  // Cleared once FD_READ is recorded and set again by a recv. Otherwise unread data would end each
  // poll at once.
  bool readArmed = true;       // the next data is reported as FD_READ
  bool writeArmed = false;     // a send would block: report room as FD_WRITE
  bool connectPending = false;
  bool ended = false;          // FD_CLOSE (or a failed connect) reported; nothing more to watch
  // One bit for each event recorded since the last WSAEnumNetworkEvents; errors is indexed by the
  // same bit number.
  long pending = 0;
  int errors[FD_MAX_EVENTS] = {};
};

struct Table {
  std::mutex mutex;
  std::unordered_map<SOCKET, Selection> selections;
};

Table& Selections() {
  static Table* table = new Table;  // never destroyed: sockets may close during exit
  return *table;
}

// Needs the table lock and a non-null event. Repeats before the next WSAEnumNetworkEvents merge
// into one bit, and the last error stays.
void Record(Selection& s, int bit, int error) {
  s.pending |= 1L << bit;
  s.errors[bit] = error;
  s.event->Set();
}

bool IsNonBlocking(SOCKET socket) {
  const int flags = ::fcntl(socket, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// Reading SO_ERROR also clears it, so callers ask once and keep the answer.
int SocketError(SOCKET socket) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// Turns what poll saw on a selected socket into recorded network events. Table lock held.
void Observe(SOCKET socket, Selection& s, short revents) {
  // The descriptor is not open. Marking the entry ended keeps it out of later poll sets, and no
  // event is recorded.
  if (revents & POLLNVAL) {
    s.ended = true;
    return;
  }
  if (s.connectPending) {
    if (!(revents & (POLLOUT | POLLERR | POLLHUP))) return;
    s.connectPending = false;
    // Poll only tells that the attempt is over; SO_ERROR tells how, with 0 for a connection that
    // is up.
    const int error = WsaErrorFromErrno(SocketError(socket));
    if (s.mask & FD_CONNECT) Record(s, FD_CONNECT_BIT, error);
    if (error != 0) {
      s.ended = true;
      return;
    }
    return;  // the connection is up; its data is seen by the next poll
  }
  const bool gone = (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  if ((revents & POLLIN) && s.readArmed && (s.mask & FD_READ)) {
    int waiting = 0;
    // Readable with no bytes waiting has two meanings. On a datagram socket it can be an empty
    // datagram, which is reported as FD_READ; on a stream that is gone it is the end, which is
    // left to FD_CLOSE below.
    if (::ioctl(socket, FIONREAD, &waiting) != 0 || waiting > 0 || !s.stream || !gone) {
      s.readArmed = false;
      Record(s, FD_READ_BIT, 0);
    }
  }
  // Disarmed even when FD_WRITE was not asked for, since a socket with room would otherwise end
  // each poll at once.
  if ((revents & POLLOUT) && s.writeArmed) {
    s.writeArmed = false;
    if (s.mask & FD_WRITE) Record(s, FD_WRITE_BIT, 0);
  }
  // Comes after the read check so that last data and the close can be recorded in one pass. A
  // hang-up stays reported, so ended takes the socket out of later polls.
  if (gone && s.stream) {
    s.ended = true;
    const int error = (revents & POLLERR) ? WsaErrorFromErrno(SocketError(socket)) : 0;
    if (s.mask & FD_CLOSE) Record(s, FD_CLOSE_BIT, error == WSAEINVAL ? WSAECONNRESET : error);
  }
}

// Re-arms FD_READ after a recv. Table lock taken here.
void Rearm(SOCKET socket, bool read, bool write) {
  Table& table = Selections();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto it = table.selections.find(socket);
  // Sockets without a selection need no arming, so plain send and recv end here.
  if (it == table.selections.end()) return;
  Selection& s = it->second;
  bool changed = false;
  if (read && !s.readArmed && (s.mask & FD_READ)) s.readArmed = changed = true;
  if (write && !s.writeArmed) s.writeArmed = changed = true;
  // A waiter already inside poll has a set without this interest; the nudge makes it build a new
  // one.
  if (changed && s.event) s.event->Nudge();
}

}  // namespace

int WSAStartup(std::uint16_t, void*) {
  g_startups.fetch_add(1);
  return 0;
}

int WSACleanup() {
  int count = g_startups.load();
  // A failed exchange loads the current count again, and the test for zero keeps surplus calls
  // from going negative.
  while (count > 0 && !g_startups.compare_exchange_weak(count, count - 1)) {
  }
  return 0;
}

int WSAGetLastError() { return t_lastError; }
void WSASetLastError(int error) { t_lastError = error; }

SOCKET socket(int family, int type, int protocol) {
  if (family != AF_INET) return Fail(10047);  // WSAEAFNOSUPPORT
  // SOCK_CLOEXEC keeps the socket from leaking into programs started with exec.
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) return FailErrno();
  return fd;
}

int closesocket(SOCKET socket) {
  WSAEVENT event = nullptr;
  {
    Table& table = Selections();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto it = table.selections.find(socket);
    if (it != table.selections.end()) {
      event = it->second.event;
      // Cleared so that the event does not point at a number the system may give to another
      // socket.
      if (event) event->selected = INVALID_SOCKET;
      table.selections.erase(it);
    }
    // Closed under the lock, so that no waiter builds its poll set with a number that the
    // system may hand out again at once.
    if (::close(socket) != 0) return FailErrno();
    // Wakes a waiter that still has the closed number in its poll set. The event cannot be deleted
    // meanwhile, as WSACloseEvent needs the same lock.
    if (event) event->Nudge();
  }
  return 0;
}

int bind(SOCKET socket, const sockaddr_in& address) {
  // The leading :: names the system call; without it the name would find the functions of this
  // namespace.
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return FailErrno();
  return 0;
}

int connect(SOCKET socket, const sockaddr_in& address) {
  const int result = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Saved at once, because taking the lock may change errno.
  const int error = result == 0 ? 0 : errno;
  Table& table = Selections();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto it = table.selections.find(socket);
  // Without a selection, or on a datagram socket, the result goes straight back to the caller.
  if (it == table.selections.end() || !it->second.stream) {
    if (result != 0) return Fail(error == EINPROGRESS ? WSAEWOULDBLOCK : WsaErrorFromErrno(error));
    return 0;
  }
  Selection& s = it->second;
  s.watching = true;
  if (result == 0) {
    if (s.mask & FD_CONNECT) Record(s, FD_CONNECT_BIT, 0);
    return 0;
  }
  if (error == EINPROGRESS) {
    // Makes waiters poll for POLLOUT, which is how the end of the attempt shows; the nudge brings
    // in one that is already polling.
    s.connectPending = true;
    s.event->Nudge();
  } else {
    s.ended = true;
    if (s.mask & FD_CONNECT) Record(s, FD_CONNECT_BIT, WsaErrorFromErrno(error));
  }
  // On a selected stream even an immediate failure answers WSAEWOULDBLOCK; the real error travels
  // with FD_CONNECT, so the caller handles both cases in one place.
  return Fail(WSAEWOULDBLOCK);
}

int send(SOCKET socket, const char* data, int length, int flags) {
  if (length < 0) return Fail(WSAEINVAL);
  // Without MSG_NOSIGNAL, sending on a connection the peer has closed would raise SIGPIPE, which
  // ends the process by default. It now comes back as EPIPE.
  const ssize_t sent = ::send(socket, data, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL);
  if (sent >= 0) return static_cast<int>(sent);
  const int error = errno;
  if (error == EAGAIN || error == EWOULDBLOCK) {
    // On a non-blocking socket this means no room now, so FD_WRITE is armed for when there is
    // some. On a blocking one it means the send timeout ran out.
    if (IsNonBlocking(socket)) {
      Rearm(socket, false, true);
      return Fail(WSAEWOULDBLOCK);
    }
    return Fail(WSAETIMEDOUT);
  }
  if (error == EPIPE) return Fail(WSAECONNRESET);
  return Fail(WsaErrorFromErrno(error));
}

int sendto(SOCKET socket, const char* data, int length, int flags, const sockaddr_in& to) {
  if (length < 0) return Fail(WSAEINVAL);
  const ssize_t sent = ::sendto(socket, data, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (sent >= 0) return static_cast<int>(sent);
  if (errno == EAGAIN || errno == EWOULDBLOCK) return Fail(IsNonBlocking(socket) ? WSAEWOULDBLOCK : WSAETIMEDOUT);
  return FailErrno();
}

int recv(SOCKET socket, char* buffer, int length, int flags) {
  if (length < 0) return Fail(WSAEINVAL);
  const ssize_t got = ::recv(socket, buffer, static_cast<std::size_t>(length), flags);
  // Kept because Rearm takes a lock and may change errno.
  const int error = got < 0 ? errno : 0;
  // Armed whatever the outcome, so data left behind is reported again: with 100 bytes waiting and
  // a buffer of 60, the other 40 bring a new FD_READ.
  Rearm(socket, true, false);
  if (got >= 0) return static_cast<int>(got);
  if (error == EAGAIN || error == EWOULDBLOCK) return Fail(IsNonBlocking(socket) ? WSAEWOULDBLOCK : WSAETIMEDOUT);
  return Fail(WsaErrorFromErrno(error));
}

int recvfrom(SOCKET socket, char* buffer, int length, int flags, sockaddr_in* from) {
  if (length < 0) return Fail(WSAEINVAL);
  // A local copy lets from be null and leaves the caller's address alone on failure.
  sockaddr_in sender{};
  socklen_t senderLength = sizeof sender;
  const ssize_t got = ::recvfrom(socket, buffer, static_cast<std::size_t>(length), flags,
                                 reinterpret_cast<sockaddr*>(&sender), &senderLength);
  const int error = got < 0 ? errno : 0;
  Rearm(socket, true, false);
  if (got >= 0) {
    if (from) *from = sender;
    return static_cast<int>(got);
  }
  if (error == EAGAIN || error == EWOULDBLOCK) return Fail(IsNonBlocking(socket) ? WSAEWOULDBLOCK : WSAETIMEDOUT);
  return Fail(WsaErrorFromErrno(error));
}

int getsockname(SOCKET socket, sockaddr_in* address) {
  if (address == nullptr) return Fail(10014);  // WSAEFAULT
  socklen_t length = sizeof *address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(address), &length) != 0) return FailErrno();
  return 0;
}

int setsockopt(SOCKET socket, int level, int name, const void* value, int length) {
  if (::setsockopt(socket, level, name, value, static_cast<socklen_t>(length)) != 0) return FailErrno();
  return 0;
}

// Splits milliseconds for timeval: 1500 gives 1 second and 500000 microseconds.
int SetTimeoutOption(SOCKET socket, int name, DWORD milliseconds) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(milliseconds / 1000);
  value.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  return platform::setsockopt(socket, SOL_SOCKET, name, &value, static_cast<int>(sizeof value));
}

int ioctlsocket(SOCKET socket, long command, unsigned long* argument) {
  if (argument == nullptr) return Fail(10014);  // WSAEFAULT
  if (command == FIONREAD_COMMAND) {
    int waiting = 0;
    if (::ioctl(socket, FIONREAD, &waiting) != 0) return FailErrno();
    *argument = static_cast<unsigned long>(waiting < 0 ? 0 : waiting);
    return 0;
  }
  if (command == FIONBIO_COMMAND) {
    // Any non-zero argument turns non-blocking mode on and zero turns it off.
    int on = *argument != 0 ? 1 : 0;
    if (::ioctl(socket, FIONBIO, &on) != 0) return FailErrno();
    return 0;
  }
  return Fail(WSAEINVAL);
}

int SelectReadable(SOCKET socket, DWORD milliseconds) {
  // poll skips negative descriptors, so without this test the call would just wait out the time.
  if (socket < 0) return Fail(WSAENOTSOCK);
  pollfd entry{socket, POLLIN, 0};
  int result;
  do {
    result = ::poll(&entry, 1, milliseconds == WSA_INFINITE ? -1 : static_cast<int>(milliseconds));
  } while (result < 0 && errno == EINTR);
  if (result < 0) return FailErrno();
  if (result > 0 && (entry.revents & POLLNVAL)) return Fail(WSAENOTSOCK);
  // A hang-up or an error counts as readable too, because a recv would return at once. The answer
  // 0 means the time ran out.
  return result > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

// Gives the first address found, in network byte order. On failure *address is untouched and the
// reason is in the last error.
bool ResolveIPv4(const std::string& host, in_addr* address) {
  if (host.empty()) {
    t_lastError = WSAHOST_NOT_FOUND;
    return false;
  }
  addrinfo hints{};
  // Asking for IPv4 only is what makes the cast to sockaddr_in below valid; naming one socket type
  // avoids the same address once per type.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0 || found == nullptr) {
    // For EAI_SYSTEM the cause is in errno; the other results are resolver codes with a mapping of
    // their own.
    t_lastError = result == EAI_SYSTEM ? WsaErrorFromErrno(errno) : WsaErrorFromResolver(result);
    if (found) ::freeaddrinfo(found);
    return false;
  }
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

WSAEVENT WSACreateEvent() {
  // Starts unset. Non-blocking mode is required, since Drain also reads when the counter is empty.
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) {
    t_lastError = WSAENOBUFS;
    return nullptr;
  }
  // If this gives null, no object owns the descriptor, so it has to be closed by hand.
  auto* event = new (std::nothrow) CWsaEvent(fd);
  if (event == nullptr) {
    ::close(fd);
    t_lastError = WSAENOBUFS;
  }
  return event;
}

// No thread may still be waiting on the event, because the wait uses the caller's pointers
// throughout.
bool WSACloseEvent(WSAEVENT event) {
  if (event == nullptr) {
    t_lastError = 6;  // WSA_INVALID_HANDLE
    return false;
  }
  {
    Table& table = Selections();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (event->selected != INVALID_SOCKET) {
      const auto it = table.selections.find(event->selected);
      // The entry goes before the event is deleted; otherwise a later Observe or Rearm would reach
      // through a dangling pointer.
      if (it != table.selections.end()) it->second.event = nullptr, table.selections.erase(it);
    }
  }
  delete event;
  return true;
}

bool WSASetEvent(WSAEVENT event) {
  if (event == nullptr) return t_lastError = 6, false;
  event->Set();
  return true;
}

// Clears only the signal. Recorded network events stay until WSAEnumNetworkEvents collects them.
bool WSAResetEvent(WSAEVENT event) {
  if (event == nullptr) return t_lastError = 6, false;
  event->Reset();
  return true;
}

int WSAEventSelect(SOCKET socket, WSAEVENT event, long events) {
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return FailErrno();
  if (event == nullptr && events != 0) return Fail(WSAEINVAL);
  // Selecting makes the socket non-blocking, and it stays so after the selection is cancelled with
  // events 0.
  if (::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK) != 0) return FailErrno();
  Table& table = Selections();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (events == 0 || event == nullptr) {
    const auto it = table.selections.find(socket);
    if (it != table.selections.end()) {
      if (it->second.event) it->second.event->selected = INVALID_SOCKET;
      table.selections.erase(it);
    }
    return 0;
  }
  // A fresh entry replaces an earlier selection, so events recorded but not yet collected are
  // dropped and reading is armed again.
  Selection s;
  s.event = event;
  s.mask = events;
  s.stream = type == SOCK_STREAM;
  sockaddr_in peer{};
  socklen_t peerLength = sizeof peer;
  // Datagram sockets are watched at once. A stream is watched only if it has a peer already;
  // otherwise connect turns watching on.
  s.watching = !s.stream || ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
  const auto old = table.selections.find(socket);
  if (old != table.selections.end() && old->second.event && old->second.event != event)
    old->second.event->selected = INVALID_SOCKET;
  table.selections[socket] = s;
  event->selected = socket;
  // A thread already waiting on this event has to add the socket to its poll set.
  event->Nudge();
  return 0;
}

int WSAEnumNetworkEvents(SOCKET socket, WSAEVENT event, WSANETWORKEVENTS* events) {
  if (events == nullptr) return Fail(10014);
  {
    Table& table = Selections();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto it = table.selections.find(socket);
    if (it == table.selections.end()) return Fail(WSAENOTSOCK);
    Selection& s = it->second;
    // Copy and clear happen under one lock, so nothing recorded by another thread falls between
    // them.
    events->lNetworkEvents = s.pending;
    std::memcpy(events->iErrorCode, s.errors, sizeof s.errors);
    s.pending = 0;
    std::memset(s.errors, 0, sizeof s.errors);
  }
  if (event) event->Reset();
  return 0;
}

DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, bool waitAll, DWORD milliseconds, bool) {
  // Waiting for all events is not supported, and neither is a list of more than 64.
  if (count == 0 || count > 64 || events == nullptr || waitAll) {
    t_lastError = WSAEINVAL;
    return WSA_WAIT_FAILED;
  }
  for (DWORD i = 0; i < count; ++i)
    if (events[i] == nullptr) {
      t_lastError = 6;
      return WSA_WAIT_FAILED;
    }
  using Clock = std::chrono::steady_clock;
  const bool forever = milliseconds == WSA_INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
  std::vector<pollfd> fds;
  std::vector<int> owner;  // for each poll entry: the event index (event entries) or -1 - index
  Table& table = Selections();
  for (;;) {
    // Each round starts here, including the one after Observe has set an event. The lowest index
    // wins when several are set.
    for (DWORD i = 0; i < count; ++i)
      if (events[i]->IsSet()) return WSA_WAIT_EVENT_0 + i;
    fds.clear();
    owner.clear();
    {
      // The set is built anew each round because arming and connections change in between. The
      // lock is dropped before poll so that other threads can go on using sockets.
      std::lock_guard<std::mutex> lock(table.mutex);
      for (DWORD i = 0; i < count; ++i) {
        fds.push_back({events[i]->Descriptor(), POLLIN, 0});
        owner.push_back(static_cast<int>(i));
        const SOCKET socket = events[i]->selected;
        if (socket == INVALID_SOCKET) continue;
        const auto it = table.selections.find(socket);
        if (it == table.selections.end()) continue;
        const Selection& s = it->second;
        // Such a socket adds nothing to wait for, but its event can still be set by hand.
        if (s.ended || !s.watching) continue;
        short interest = 0;
        if (s.connectPending) {
          interest = POLLOUT;
        } else {
          if (s.readArmed && (s.mask & FD_READ)) interest |= POLLIN;
          if (s.writeArmed) interest |= POLLOUT;
          // Reports that the peer has finished sending, even while no data is being waited for.
          if (s.stream) interest |= POLLRDHUP;
        }
        fds.push_back({socket, interest, 0});
        // The socket of event 2 is stored as -3, and -1 - (-3) gives 2 again. Negative numbers
        // thus mark sockets, and event entries keep their plain index.
        owner.push_back(-1 - static_cast<int>(i));
      }
    }
    int timeout = -1;
    if (!forever) {
      // Rounds up: 0.4 ms left becomes 1, where rounding down would give 0 and make the loop spin
      // until the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    const int result = ::poll(fds.data(), fds.size(), timeout);
    if (result < 0) {
      if (errno == EINTR) continue;
      t_lastError = WsaErrorFromErrno(errno);
      return WSA_WAIT_FAILED;
    }
    if (result == 0) {
      if (!forever && Clock::now() >= deadline) return WSA_WAIT_TIMEOUT;
      continue;
    }
    std::lock_guard<std::mutex> lock(table.mutex);
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      if (owner[k] >= 0) {
        // A nudge is used up here; a set event stays readable and is returned at the top of the
        // next round.
        events[owner[k]]->Acknowledge();
        continue;
      }
      const auto it = table.selections.find(fds[k].fd);
      // A socket closed or re-selected meanwhile is looked at again in the next round.
      if (it == table.selections.end() || it->second.event != events[-1 - owner[k]]) continue;
      // Anything recorded sets the event, which the next round finds. If nothing was, the loop
      // polls again for the time left.
      Observe(fds[k].fd, it->second, fds[k].revents);
    }
  }
}

// For callers with a poll loop of their own. The event still owns the descriptor, and readable may
// mean just a nudge.
int WSAEventDescriptor(WSAEVENT event) { return event ? event->Descriptor() : -1; }

}  // namespace platform
