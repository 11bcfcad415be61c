/*
 * Extracts the boundary from a multipart content type and connects the motion JPEG socket to the
 * shared multipart templates. The header read stores the boundary, which ReadPart later searches
 * for.
 */
#include "net/MJpegSocket.h"

#include "MultipartReader.h"

#include <algorithm>
#include <cctype>

using namespace platform;

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::string MultipartBoundary(const std::string& contentType) {
  std::string lower = contentType;
  // The lower-case copy serves only to find the name; it has the same length, so its positions
  // also fit the original, whose case the boundary must keep.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t name = lower.find("boundary");
  if (name == std::string::npos) return {};
  const std::size_t equals = lower.find('=', name + 8);
  if (equals == std::string::npos) return {};
  const std::string between = lower.substr(name + 8, equals - name - 8);
  // Only blanks may stand before "=", so "boundary = abc" gives "abc" but "boundaryx=abc" gives
  // nothing.
  if (!std::all_of(between.begin(), between.end(), IsSpace)) return {};
  std::size_t value = equals + 1;
  while (value < contentType.size() && IsSpace(contentType[value])) ++value;
  return contentType.substr(value);
}

CMotionJpegThread::CMJpegSocket::~CMJpegSocket() { Close(); }

bool CMotionJpegThread::CMJpegSocket::CreateWithReceiveBuffer(int bufferSize, int type, int protocol, int localPort) {
  return ::CreateWithReceiveBuffer(*this, bufferSize, type, protocol, localPort);
}

void CMotionJpegThread::CMJpegSocket::OnReceive(int) { ReadStreamHeader(*this); }

std::unique_ptr<std::uint8_t[]> CMotionJpegThread::CMJpegSocket::ReadPart(int& length) {
  // Held for the whole read, its waits included.
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  CPartRules rules;
  rules.cutAtEndOfImage = m_bCutAtEndOfImage;
  // The handle is taken once, so each receive within this call uses the same socket.
  const SOCKET s = m_hSocket.load();
  return ReadMultipartPart(*this, rules, length, [s](char* buffer, int size) { return platform::recv(s, buffer, size, 0); });
}
