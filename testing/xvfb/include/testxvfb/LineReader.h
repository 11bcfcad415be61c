// The lines a child writes to a pipe, read as they come; the parent waits for one of them.
#pragma once

#include <string>
#include <vector>

namespace testxvfb {

class CLineReader {
 public:
  CLineReader() = default;
  // Takes the pipe's reading end (closed with the reader).
  explicit CLineReader(int fd) : m_fd(fd) {}
  ~CLineReader() { Close(); }
  CLineReader(const CLineReader&) = delete;
  CLineReader& operator=(const CLineReader&) = delete;

  // Reads lines until one equals line; false at the pipe's end or after the time.
  bool WaitForLine(const std::string& line, int timeoutMs);
  // The last line read that started with prefix (without it).
  std::string LastLine(const std::string& prefix) const;
  // Reads from fd from now on (the earlier pipe closed, its lines forgotten).
  void Attach(int fd);
  void Close();

 private:
  int m_fd = -1;
  std::string m_pending;
  std::vector<std::string> m_lines;
};

}  // namespace testxvfb
