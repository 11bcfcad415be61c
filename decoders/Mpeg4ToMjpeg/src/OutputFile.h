// A file written by the conversion: always created anew (an existing file is replaced,
// a symbolic link is never followed), written whole or reported as failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Mpeg4ToMjpeg {

class COutputFile {
 public:
  COutputFile() = default;
  ~COutputFile();
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;

  bool Create(const std::string& path);
  bool Write(const void* data, std::size_t size);       // at the end
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);
  std::uint64_t Size() const { return m_size; }
  bool IsOpen() const { return m_fd >= 0; }
  bool Close();   // false when the data did not reach the file
  void Remove();  // closes and deletes the file

 private:
  int m_fd = -1;
  std::string m_path;
  std::uint64_t m_size = 0;
};

}  // namespace Mpeg4ToMjpeg
