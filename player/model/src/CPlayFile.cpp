/*
 * Reads a recording file as a play object, opening it on first use. HasData, Seek and Read each go
 * through Open, which keeps the stream only once it has opened.
 */
#include "model/CPlayFile.h"

#include "model/CPlayData.h"

#include "platform/text.h"

#include <cstring>
#include <string>

CPlayFile::CPlayFile() : m_parameter{} {}

CPlayFile::CPlayFile(const Parameter& parameter) : m_parameter(parameter) {
  m_parameter.path[259] = 0;  // the path is zero-terminated within its field
}

BOOL32 CPlayFile::IsSameRange(IPlayObject* other) { return other != nullptr && playdata::IsSameRange(*this, *other); }

BOOL32 CPlayFile::Contains(timeval32 time) { return playdata::Contains(m_parameter.begin, m_parameter.end, time); }

bool CPlayFile::Open() {
  if (m_stream) return true;
  const std::u16string path(m_parameter.path);
  if (path.empty()) return false;
  auto stream = boost::shared_ptr<std::fstream>(new std::fstream);
  stream->open(platform::Utf16ToUtf8(path), std::ios::in | std::ios::binary);
  if (stream->fail() || stream->bad()) return false;  // the next call tries again
  m_stream = stream;
  return true;
}

BOOL32 CPlayFile::HasData() { return Open() && !m_stream->fail() && !m_stream->bad(); }

BOOL32 CPlayFile::Seek(int position) {
  if (!Open()) return false;
  // Reading past the end of the file leaves error bits set, and seekg would fail while they are.
  m_stream->clear();
  m_stream->seekg(position, std::ios::beg);
  return !m_stream->fail() && !m_stream->bad();
}

int CPlayFile::Read(void* buffer, int length) {
  if (!Open() || length <= 0) return 0;
  m_stream->read(static_cast<char*>(buffer), length);
  // When fewer than length bytes are left this is the shorter count, and HasData then answers
  // false until a Seek clears the stream.
  return static_cast<int>(m_stream->gcount());
}
