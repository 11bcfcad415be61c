/*
 * Builds the request texts sent to the camera and picks the meaningful pieces out of its replies.
 * The reply readers take a pointer and a length and bound their searches by that length, so a
 * reply needs no terminator. A missing piece comes back as 0, false, null or no value.
 * CStopSignalScanner alone keeps bytes between calls: it joins successive reads, cuts out each
 * complete part header and hands it to IsStopPartHeader.
 */
#include "httpaudioout/AudioOutText.h"

#include "media/base64.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace audioout {

namespace {

const char* Find(const char* begin, const char* end, const char* needle, std::size_t n) {
  // An empty needle must be answered here: in an empty range std::search would return end, which
  // the next lines read as not found.
  if (n == 0) return begin;
  const char* at = std::search(begin, end, needle, needle + n);
  return at == end ? nullptr : at;
}

const char* Find(const char* begin, const char* end, const std::string& needle) {
  return Find(begin, end, needle.data(), needle.size());
}

}  // namespace

std::string Base64Credentials(const std::string& user, const std::string& password) {
  const std::string joined = user + ":" + password;
  return Base64Encode(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size());
}

std::string MakeBasicAuthorization(const std::string& credentials) {
  // The line brings its own CR LF, so the builders get the closing blank line by adding just one
  // more.
  return "Authorization: Basic " + credentials + "\r\n";
}

std::string BuildHttpGet(const std::string& path, const std::string& server, const std::string& credentials) {
  return "GET " + path + " HTTP/1.1\r\n" +
         "Accept: text/javascript, text/html, application/xml, text/xml, */*\r\n"
         "Accept-Encoding: gzip, deflate\r\n"
         "Host: " + server + "\r\n"
         "Connection: keep-alive\r\n" +
         MakeBasicAuthorization(credentials) + "\r\n";
}

std::string BuildAudioPostHeader(const std::string& type, const std::string& object, const std::string& session,
                                 const std::string& server, const std::string& credentials,
                                 const std::string& extraLines) {
  std::string target = object;
  // The session is joined with "&", so the object must already carry a query: "/a?x=1" with
  // session "5" gives "/a?x=1&i=5".
  if (!session.empty()) target += "&i=" + session;
  return type + " " + target + " HTTP/1.1\r\n" + MakeBasicAuthorization(credentials) + "Host: " + server +
         "\r\nConnection: keep-alive\r\n" + extraLines + "\r\n";
}

std::optional<std::string> FindTaggedText(const char* data, std::size_t length, const std::string& open,
                                          const std::string& close) {
  if (data == nullptr) return std::nullopt;
  const char* end = data + length;
  const char* start = Find(data, end, open);
  if (start == nullptr) return std::nullopt;
  // The closing text is searched only from here, so one that stands before the opening text is
  // ignored. Adjacent tags give an empty string, not a missing value.
  start += open.size();
  const char* stop = Find(start, end, close);
  if (stop == nullptr) return std::nullopt;
  return std::string(start, stop);
}

int ParseElmoPort(const char* data, std::size_t length) {
  const auto text = FindTaggedText(data, length, "<s_audport><port>", "</port></s_audport>");
  if (!text) return 0;
  // atol's reading (blanks, a sign, digits), bounded so that no text wraps into a port.
  std::size_t i = 0;
  while (i < text->size() && std::isspace(static_cast<unsigned char>((*text)[i]))) ++i;
  bool negative = false;
  if (i < text->size() && ((*text)[i] == '+' || (*text)[i] == '-')) negative = (*text)[i++] == '-';
  long value = 0;
  for (; i < text->size() && std::isdigit(static_cast<unsigned char>((*text)[i])); ++i) {
    value = value * 10 + ((*text)[i] - '0');
    // Checked after each digit, so value never exceeds 655359 before the return and cannot
    // overflow. "70000" fails at its fifth digit, while "80abc" ends at the letter and gives 80.
    if (value > 65535) return 0;
  }
  if (negative || value < 1) return 0;
  return static_cast<int>(value);
}

bool IsElmoUploadSuccess(const char* data, std::size_t length) {
  const auto text = FindTaggedText(data, length, "<audup><return>", "</return></audup>");
  // The exact size rejects surrounding blanks and longer words, and keeps the loop below inside
  // the text.
  if (!text || text->size() != 7) return false;
  static const char kSuccess[] = "SUCCESS";
  for (std::size_t i = 0; i < 7; ++i)
    if (std::toupper(static_cast<unsigned char>((*text)[i])) != kSuccess[i]) return false;
  return true;
}

bool IsStopPartHeader(const char* data, std::size_t length) {
  const char* end = data + length;
  static const char kControl[] = "x-Control=";
  // A match without "Stop" behind it does not end the search; it resumes one byte further on.
  for (const char* at = data; (at = Find(at, end, kControl, 10)) != nullptr; ++at) {
    if (end - (at + 10) >= 4 && std::memcmp(at + 10, "Stop", 4) == 0) return true;
  }
  // The first permission is enough, because whatever follows a later one also follows this one.
  const char* permission = Find(data, end, "x-Permission=", 13);
  if (permission == nullptr) return false;
  for (const char* at = permission + 13; (at = Find(at, end, "Input:", 6)) != nullptr; ++at) {
    if (end - (at + 6) >= 7 && std::memcmp(at + 6, "Disable", 7) == 0) return true;
  }
  return false;
}

bool CStopSignalScanner::Add(const char* data, std::size_t length, const std::string& boundary) {
  const std::size_t n = std::min(length, Room());
  std::memcpy(Tail(), data, n);
  return Commit(n, boundary);
}

bool CStopSignalScanner::Commit(std::size_t length, const std::string& boundary) {
  // m_held never passes kCapacity, even if a caller reports more bytes than there was room for.
  m_held += std::min(length, Room());
  const char* begin = m_buffer;
  const char* end = m_buffer + m_held;
  const char* keep = begin;  // the first byte that may still belong to an unseen part header
  bool stop = false;
  for (;;) {
    const char* part = Find(keep, end, boundary);
    if (part == nullptr) {
      // Only the start of a boundary that the end of the bytes cuts can still matter.
      const std::size_t cut = boundary.size() - 1;
      // With a 10-byte boundary the last 9 bytes stay, since 10 would already have been a match.
      // An empty boundary always matches above, so cut is not computed from size 0.
      if (static_cast<std::size_t>(end - keep) > cut) keep = end - cut;
      break;
    }
    const char* blank = Find(part + boundary.size(), end, "\r\n\r\n", 4);
    if (blank == nullptr) {
      // The header is kept from its boundary on, so the next read can complete it and it is then
      // judged whole.
      keep = part;
      break;
    }
    // The scan goes on after a stop, so the complete headers behind it are consumed too and not
    // reported again by the next call.
    if (IsStopPartHeader(part, static_cast<std::size_t>(blank - part))) stop = true;
    keep = blank + 4;
    if (keep == end) break;
  }
  if (keep != begin) {
    m_held = static_cast<std::size_t>(end - keep);
    std::memmove(m_buffer, keep, m_held);
  }
  // A full buffer would leave Room() at 0 and no later read could finish the header, so the
  // unfinished bytes are given up.
  if (m_held >= kCapacity) m_held = 0;
  return stop;
}

// The table belongs to one pattern: a caller that changes the pattern must clear tableBuilt first.
const std::uint8_t* FindBytes7(std::size_t length, bool& tableBuilt, const std::uint8_t* pattern,
                               std::uint8_t* table, const std::uint8_t* data) {
  if (length <= 6 || pattern == nullptr || table == nullptr || data == nullptr) return nullptr;
  if (!tableBuilt) {
    std::fill(table, table + 256, std::uint8_t{8});
    // A repeated byte keeps its smallest shift, so no match is jumped over. In the Axis record 0D
    // stands at 0 and 3 and gets 4, not 7.
    for (int j = 0; j < 7; ++j) table[pattern[j]] = static_cast<std::uint8_t>(7 - j);
    tableBuilt = true;
  }
  std::size_t at = 0;
  while (at + 7 <= length) {
    if (std::memcmp(data + at, pattern, 7) == 0) return data + at;
    if (at + 7 >= length) break;  // no byte after the window
    // The byte just after the window decides the shift. If it is 36, at index 2 of the Axis
    // record, the window moves 5 and that byte lines up with index 2; a byte not in the pattern
    // moves it 8, past that byte.
    at += table[data[at + 7]];
  }
  return nullptr;
}

std::optional<std::string> FindAxisSession(const std::uint8_t* body, std::size_t length) {
  static const std::uint8_t kRecord[7] = {0x0D, 0x0A, 0x36, 0x0D, 0x0A, 0x09, 0x00};
  bool built = false;
  std::uint8_t table[256];
  const std::uint8_t* match = FindBytes7(length, built, kRecord, table, body);
  // 11 is the 7 record bytes plus the 4 value bytes. Only the first match is tried, even when it
  // lies too close to the end.
  if (match == nullptr || static_cast<std::size_t>(match - body) + 11 > length) return std::nullopt;
  const std::uint32_t value = std::uint32_t(match[7]) << 24 | std::uint32_t(match[8]) << 16 |
                              std::uint32_t(match[9]) << 8 | std::uint32_t(match[10]);
  // The top bit makes the number negative: 00 00 01 02 gives "258", FF FF FF FF gives "-1".
  return std::to_string(static_cast<std::int32_t>(value));
}

std::string TeliReplyText(const char* data, std::size_t length) {
  if (data == nullptr) return {};
  const void* zero = std::memchr(data, 0, length);
  // Without a zero byte the whole read is the text.
  return std::string(data, zero ? static_cast<const char*>(zero) : data + length);
}

std::string BuildAudioOutCommand(const std::string& type, const std::string& object, const std::string& credentials) {
  return type + " " + object + " HTTP/1.1\r\n" + MakeBasicAuthorization(credentials) + "\r\n";
}

}  // namespace audioout
