/*
 * Reads lengths and header ends out of text from the peer, escapes URLs, checks uids and finds the
 * address of the local machine. The functions keep no state between calls. The IP and MAC lookups
 * both go through ChooseLocalInterface, so they apply the same choice of interface.
 */
#include "net/SocketHelpers.h"

#include "platform/text.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <cstdio>
#include <cstring>

std::atomic<int> ModuleSocketTimeout{30000};

// Skips leading blanks, takes one sign and stops at the first character that is no digit: "12abc"
// gives 12, and text without digits gives 0. A number that is too large ends at the limit of the
// type instead of wrapping, so a range check still catches it.
std::int64_t ParsePeerLength(const char* text, std::size_t size) {
  std::size_t i = 0;
  while (i < size && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' ||
                      text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The test comes before the multiplication. The largest value let through is 922337203685477579,
  // and ten times that plus 9 still fits into 64 bits.
  constexpr std::int64_t kLimit = INT64_MAX / 10 - 1;
  std::int64_t value = 0;
  for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > kLimit) return negative ? INT64_MIN : INT64_MAX;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

// Answers where the blank line that ends the header begins, or null, looking no further than the
// first null byte. The earliest hit wins: in "X\r\n\r\n" the first pattern matches at 1 and the
// second at 2, and 1 is returned.
const char* FindHttpHeaderEnd(const char* text, std::size_t n) {
  if (text == nullptr) return nullptr;
  const std::size_t length = strnlen(text, n);
  const char* best = nullptr;
  for (const char* pattern : {"\r\n\r\n", "\n\r\n", "\n\n"}) {
    const void* hit = memmem(text, length, pattern, std::strlen(pattern));
    if (hit != nullptr && (best == nullptr || static_cast<const char*>(hit) < best)) best = static_cast<const char*>(hit);
  }
  return best;
}

std::string SocketWideToNarrow(const std::wstring& text) { return platform::WideToUtf8(text); }

// Escapes the UTF-8 bytes and not the characters, so é becomes %c3%a9. Slash and colon pass, which
// keeps the structure of a path, but a percent sign is escaped too: text that is already escaped
// changes again, %20 to %2520.
std::wstring UrlEscape(const std::wstring& text) {
  static const char kHex[] = "0123456789abcdef";
  const std::string bytes = platform::WideToUtf8(text);
  std::wstring escaped;
  escaped.reserve(bytes.size() * 3);
  for (const unsigned char c : bytes) {
    // The test for zero is needed because strchr also finds the terminator of its list and would
    // let a null byte pass as plain.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       (c != 0 && std::strchr("!'()*-./:_~", c) != nullptr);
    if (plain) {
      escaped.push_back(static_cast<wchar_t>(c));
    } else {
      escaped.push_back(L'%');
      escaped.push_back(static_cast<wchar_t>(kHex[c >> 4]));
      escaped.push_back(static_cast<wchar_t>(kHex[c & 15]));
    }
  }
  return escaped;
}

// Accepts visible ASCII only, 0x21 to 0x7E, so a blank, a control character or a byte of a longer
// UTF-8 sequence makes the uid unusable.
bool IsUsableUid(const std::string& uid) {
  if (uid.empty()) return false;
  for (const unsigned char c : uid)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

namespace {

// The interface the camera-facing identity names: the first in getifaddrs order that is up, not
// loopback and has IPv4; else loopback when only it is up. Empty name when none has IPv4.
struct LocalInterface {
  // Also the key by which GetLocalMacAddress finds the link-level entry of the same interface.
  std::string name;
  std::string address;  // dotted IPv4
  bool loopback = false;
};

// The result holds copies of the texts, so it stays valid after the caller has freed the list.
LocalInterface ChooseLocalInterface(const ifaddrs* list) {
  LocalInterface first, loopback;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP) ||
        entry->ifa_name == nullptr)
      continue;
    char dotted[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, dotted, sizeof dotted) == nullptr) continue;
    if (entry->ifa_flags & IFF_LOOPBACK) {
      if (loopback.name.empty()) loopback = {entry->ifa_name, dotted, true};
    } else {
      first = {entry->ifa_name, dotted, false};
      break;
    }
  }
  return first.name.empty() ? loopback : first;
}

}  // namespace

std::string GetLocalHostAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  const LocalInterface chosen = ChooseLocalInterface(list);
  freeifaddrs(list);
  return chosen.address;
}

std::wstring GetLocalIpAddress() { return platform::Utf8ToWide(GetLocalHostAddress()); }

// Gives twelve upper-case hex digits without separators, such as 001A2B030405. The zeros remain
// when the list cannot be read, when loopback or nothing was chosen, or when the link address has
// fewer than six bytes.
std::string GetLocalMacAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "000000000000";
  const LocalInterface chosen = ChooseLocalInterface(list);
  std::string text = "000000000000";
  // The list has separate entries for the IPv4 and the link address of an interface, so it is
  // walked a second time and matched by name.
  for (const ifaddrs* entry = list; entry != nullptr && !chosen.loopback && !chosen.name.empty();
       entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET || entry->ifa_name == nullptr ||
        chosen.name != entry->ifa_name)
      continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    if (link->sll_halen < 6) break;
    // Twelve digits and the terminating null.
    char hex[13];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X%02X%02X", link->sll_addr[0], link->sll_addr[1], link->sll_addr[2],
                  link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
    text = hex;
    break;
  }
  freeifaddrs(list);
  return text;
}
