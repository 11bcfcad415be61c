/*
 * Splits a pipe's bytes into lines: raw bytes gather in m_pending, and finished lines move to
 * m_lines, where LastLine searches backwards from the newest.
 */
#include "testxvfb/LineReader.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace testxvfb {

bool CLineReader::WaitForLine(const std::string& line, int timeoutMs) {
  if (m_fd < 0) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Buffered lines come before any poll, since an earlier read may have brought several. Those
    // behind a match stay in m_pending for the next call.
    for (std::size_t at; (at = m_pending.find('\n')) != std::string::npos;) {
      std::string got = m_pending.substr(0, at);
      m_pending.erase(0, at + 1);
      m_lines.push_back(got);
      if (got == line) return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    pollfd p{m_fd, POLLIN, 0};
    // With no time left, poll still reports bytes that are already there.
    if (poll(&p, 1, left > 0 ? static_cast<int>(left) : 0) <= 0) return false;
    char buffer[512];
    const ssize_t n = read(m_fd, buffer, sizeof buffer);
    // An unfinished last line is never matched.
    if (n <= 0) return false;
    m_pending.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string CLineReader::LastLine(const std::string& prefix) const {
  for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it)
    if (it->rfind(prefix, 0) == 0) return it->substr(prefix.size());
  return {};
}

void CLineReader::Attach(int fd) {
  Close();
  m_fd = fd;
  m_pending.clear();
  m_lines.clear();
}

void CLineReader::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

}  // namespace testxvfb
