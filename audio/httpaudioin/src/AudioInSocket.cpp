/*
 * Takes an HTTP answer header once on the receive loop, then lets the audio thread pull the
 * endless body as blocks. ReadAudioData chooses between multipart framing and plain bytes by
 * whether a boundary is set. The readers share m_pBuffer, whose first m_nDataLength bytes are
 * held: ReceiveMore appends behind them and Consume removes them from the front. ReadPart,
 * SkipPartHeader and ReadAvailable hold m_lock while they run, and m_textLock guards the content
 * type and the boundary.
 */
#include "httpaudioin/AudioInThread.h"

#include "net/SocketHelpers.h"
#include "platform/socket.h"
#include "platform/tick.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

using namespace platform;

namespace {

constexpr int kAvailableLimit = 10000;
const std::uint8_t kBlankLine[] = {'\r', '\n', '\r', '\n'};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// The value after "name" in lower-case part header lines: blanks skipped, up to "\r\n".
bool HeaderValue(const std::string& lines, const char* name, std::string* value) {
  // The name matches anywhere in the lines, so callers pass it in lower case together with its
  // separator, as in "content-length:".
  const std::size_t at = lines.find(name);
  if (at == std::string::npos) return false;
  std::size_t from = at + std::strlen(name);
  while (from < lines.size() && lines[from] == ' ') ++from;
  std::size_t end = lines.find("\r\n", from);
  if (end == std::string::npos) end = lines.size();
  *value = lines.substr(from, end - from);
  return true;
}

// Position of the pattern in [from, held) of the buffer, or -1.
std::int64_t Find(const char* buffer, std::size_t from, std::size_t held, const std::uint8_t* pattern,
                  std::size_t patternLength) {
  // held - from is unsigned and would wrap to a huge length.
  if (from > held) return -1;
  std::size_t table[256];
  bool ready = false;
  const auto* base = reinterpret_cast<const std::uint8_t*>(buffer);
  const std::uint8_t* hit = FindBytesQuickSearch(held - from, pattern, patternLength, table, &ready, base + from);
  return hit ? hit - base : -1;
}

}  // namespace

CAudioInThread::CAudioInSocket::~CAudioInSocket() { Close(); }

// The flag alone does not end the reads: ReceiveMore goes on until recv gives 0, so audio that
// arrived before the close is still delivered.
void CAudioInThread::CAudioInSocket::OnClose(int) {
  m_bClosed = 1;
  m_waits.Notify();
}

// Searches the lower-case copy but cuts from the original, whose offsets are the same, so the
// boundary keeps its case. "multipart/x-mixed-replace; boundary =--Cam;x" gives "--Cam".
std::string CAudioInThread::CAudioInSocket::BoundaryOf(const std::string& contentType) {
  const std::string lower = Lower(contentType);
  if (lower.find("multipart/x-mixed-replace") == std::string::npos) return {};
  const std::size_t name = lower.find("boundary");
  if (name == std::string::npos) return {};
  const std::size_t equals = lower.find('=', name + 8);
  if (equals == std::string::npos || !IsBlank(lower.substr(name + 8, equals - name - 8))) return {};
  const std::size_t end = contentType.find(';', equals + 1);
  return contentType.substr(equals + 1, end == std::string::npos ? std::string::npos : end - equals - 1);
}

void CAudioInThread::CAudioInSocket::OnReceive(int) {
  if (m_bResponseReady) return;
  try {
    if (ReadHttpResponseHeader()) {
      std::string type = GetHeader("content-type");
      const std::string boundary = BoundaryOf(type);
      std::lock_guard<std::mutex> lock(m_textLock);
      // A multipart answer leaves the content type empty; the boundary alone marks it.
      if (!boundary.empty()) {
        m_strBoundary = boundary;
        type.clear();
      }
      m_strContentType = type;
    }
  } catch (...) {
  }
  // The audio thread reads the stream itself; the receive loop watches for the end only.
  if (WSAEVENT network = m_hNetworkEvent.load())
    platform::WSAEventSelect(m_hSocket.load(), network, FD_WRITE | FD_CONNECT | FD_CLOSE);
  // Set last, so a thread that waited for this mark finds the content type and boundary already
  // stored.
  SetResponseReady(1);
}

// Counts the bytes the system holds for the socket, not those already in m_pBuffer.
bool CAudioInThread::CAudioInSocket::HasPendingBytes() {
  unsigned long pending = 0;
  return IoCtl(FIONREAD_COMMAND, &pending) && pending > 0;
}

std::string CAudioInThread::CAudioInSocket::ContentType() const {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_strContentType;
}

std::string CAudioInThread::CAudioInSocket::Boundary() const {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_strBoundary;
}

void CAudioInThread::CAudioInSocket::SetBoundary(const std::string& boundary) {
  std::lock_guard<std::mutex> lock(m_textLock);
  m_strBoundary = boundary;
}

void CAudioInThread::CAudioInSocket::ClearBoundary() {
  std::lock_guard<std::mutex> lock(m_textLock);
  m_strBoundary.clear();
}

bool CAudioInThread::CAudioInSocket::ReceiveMore(std::uint64_t deadline, int room) {
  for (;;) {
    if (m_bStopRequested || m_bClosing) {
      WSASetLastError(0);
      return false;
    }
    const int held = m_nDataLength;
    // Without room recv is not called, because a zero-byte recv returns 0 and would pass for the
    // camera's end.
    const int n = room > 0 ? platform::recv(m_hSocket.load(), m_pBuffer + held, room, 0) : -1;
    if (n > 0) {
      m_nDataLength = held + n;
      return true;
    }
    if (n == 0) {
      m_bClosed = 1;  // the camera ended the stream
      WSASetLastError(0);
      return false;
    }
    if (GetTickCount64() > deadline) {
      SetError(1, 258);
      WSASetLastError(WSAEWOULDBLOCK);
      return false;
    }
    // Waits one millisecond past the deadline because the check above is strict: with a deadline
    // of 5000, a wake at 5000 would loop again, one at 5001 ends the read.
    m_waits.WaitSocket(m_hSocket.load(), POLLIN, deadline + 1);
  }
}

// Only ever enlarges the buffer. Held bytes keep their offsets, so positions found before the call
// stay valid, but pointers into the old buffer do not.
bool CAudioInThread::CAudioInSocket::GrowBuffer(std::size_t capacity) {
  if (capacity <= static_cast<std::size_t>(m_nBufferSize)) return true;
  char* grown = new (std::nothrow) char[capacity]();
  if (grown == nullptr) return false;
  std::memcpy(grown, m_pBuffer, static_cast<std::size_t>(m_nDataLength));
  delete[] m_pBuffer.exchange(grown);
  m_nBufferSize = static_cast<int>(capacity);
  return true;
}

void CAudioInThread::CAudioInSocket::Consume(std::size_t count) {
  const std::size_t held = static_cast<std::size_t>(m_nDataLength);
  count = std::min(count, held);
  // The two ranges can overlap, hence memmove: with 10 bytes held and 4 consumed, the last 6 move
  // to the front.
  if (count < held) std::memmove(m_pBuffer, m_pBuffer + count, held - count);
  m_nDataLength = static_cast<int>(held - count);
}

std::unique_ptr<std::uint8_t[]> CAudioInThread::CAudioInSocket::ReadAudioData(int& length) {
  if (!Boundary().empty()) {
    if (m_bBoundaryData) return ReadPart(length);
    // A failed skip leaves the boundary set, so the next call looks for the blank line again.
    if (!SkipPartHeader()) return nullptr;
    ClearBoundary();  // the rest of the stream is read as plain bytes
  }
  return ReadAvailable(length);
}

bool CAudioInThread::CAudioInSocket::SkipPartHeader() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_nErrorCode != 0 || m_pBuffer == nullptr) return false;
  const std::uint64_t deadline = GetTickCount64() + m_nTimeout;
  for (;;) {
    const std::int64_t blank = Find(m_pBuffer, 0, static_cast<std::size_t>(m_nDataLength), kBlankLine, 4);
    if (blank >= 0) {
      Consume(static_cast<std::size_t>(blank) + 4);
      return true;
    }
    // The last 3 bytes stay because they may begin a blank line split across two receives, such as
    // "\r\n\r" now and "\n" next.
    if (m_nDataLength >= m_nBufferSize) Consume(static_cast<std::size_t>(m_nDataLength) - 3);  // no blank line in it
    if (!ReceiveMore(deadline, m_nBufferSize - m_nDataLength)) return false;
  }
}

std::unique_ptr<std::uint8_t[]> CAudioInThread::CAudioInSocket::ReadPart(int& length) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_nErrorCode != 0 || m_pBuffer == nullptr) return nullptr;
  const std::string boundary = Boundary();
  const auto* pattern = reinterpret_cast<const std::uint8_t*>(boundary.data());
  // The time-out counts from the start of the read, so a part trickling in still ends with it.
  const std::uint64_t deadline = GetTickCount64() + m_nTimeout;
  for (;;) {  // a part whose length comes out 0 or less is skipped
    std::int64_t start = -1, blank = -1;
    for (;;) {
      const std::size_t held = static_cast<std::size_t>(m_nDataLength);
      start = Find(m_pBuffer, 0, held, pattern, boundary.size());
      // Searched from the boundary on, so a blank line left in front of it is not taken for the
      // header's end.
      if (start >= 0) blank = Find(m_pBuffer, static_cast<std::size_t>(start), held, kBlankLine, 4);
      if (blank >= 0) break;
      if (m_nDataLength >= m_nBufferSize) {
        SetError(3, -2);  // the buffer filled before a part header was complete
        return nullptr;
      }
      if (!ReceiveMore(deadline, m_nBufferSize - m_nDataLength)) return nullptr;
    }
    // The cut leaves out the blank line, so the last header line has no "\r\n" and its value runs
    // to the end of the text.
    const std::string lines = Lower(std::string(m_pBuffer + start, m_pBuffer + blank));
    const std::int64_t body = blank + 4;
    std::int64_t n = 0;
    std::string value;
    if (HeaderValue(lines, "content-length:", &value)) {
      n = ParsePeerLength(value);
      if (!IsAcceptablePeerLength(n)) {
        SetError(3, -2);
        return nullptr;
      }
      std::string permission;
      // Only a part that announces a length of 0 can turn the permission off.
      if (n == 0 && HeaderValue(lines, "x-permission=", &permission) &&
          permission.find("output:disable;") != std::string::npos)
        m_bPermission = false;
    }
    if (!m_bPermission) return nullptr;
    // Reached with no announced length as well as with an announced 0: the body then runs to the
    // next boundary.
    if (n == 0) {
      std::int64_t end = -1;
      for (;;) {
        end = Find(m_pBuffer, static_cast<std::size_t>(body), static_cast<std::size_t>(m_nDataLength), pattern,
                   boundary.size());
        if (end >= 0) break;
        if (m_nDataLength >= m_nBufferSize) {
          SetError(3, -2);  // the buffer filled before the part's end
          return nullptr;
        }
        if (!ReceiveMore(deadline, m_nBufferSize - m_nDataLength)) return nullptr;
      }
      // The 2 is the "\r\n" before the boundary. For "--b\r\n\r\nxyz\r\n--b" body is 7 and end is
      // 12, so n is 3.
      n = end - body - 2;
      if (n <= 0) {
        // Stops in front of the boundary just found, which opens the next part's header.
        Consume(static_cast<std::size_t>(end));  // nothing in it: on to the next part
        continue;
      }
    }
    if (!GrowBuffer(static_cast<std::size_t>(body + n))) {
      SetError(3, -2);
      return nullptr;
    }
    // Asks for no more than the missing bytes, which the grown buffer is sure to hold.
    while (m_nDataLength < body + n)
      if (!ReceiveMore(deadline, static_cast<int>(body + n - m_nDataLength))) return nullptr;
    std::unique_ptr<std::uint8_t[]> part(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(n)]);
    if (!part) {
      SetError(3, -2);
      return nullptr;
    }
    std::memcpy(part.get(), m_pBuffer + body, static_cast<std::size_t>(n));
    length = static_cast<int>(n);
    // Bytes of the next part that are already held move to the front; a "\r\n" left before its
    // boundary is passed over by the boundary search.
    Consume(static_cast<std::size_t>(body + n));
    return part;
  }
}

std::unique_ptr<std::uint8_t[]> CAudioInThread::CAudioInSocket::ReadAvailable(int& length) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_pBuffer == nullptr) return nullptr;
  const SOCKET s = m_hSocket.load();
  // The limit decides only whether to ask again. Each recv may fill all the free room, so a block
  // can be longer than 10000 bytes.
  while (m_nDataLength < kAvailableLimit && m_nDataLength < m_nBufferSize && !m_bClosing && !m_bStopRequested) {
    const int n = platform::recv(s, m_pBuffer + m_nDataLength, m_nBufferSize - m_nDataLength, 0);
    if (n == 0) m_bClosed = 1;  // the camera ended the stream
    if (n <= 0) break;
    m_nDataLength += n;
  }
  // Bytes gathered before the camera's end or a stop are still handed out.
  if (m_nDataLength <= 0) return nullptr;
  length = m_nDataLength;
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[static_cast<std::size_t>(length)]);
  std::memcpy(bytes.get(), m_pBuffer, static_cast<std::size_t>(length));
  m_nDataLength = 0;
  return bytes;
}
