// Companions of the socket classes: the module-wide socket time-out, the one cap on lengths a
// peer announces, the HTTP header-end search, text conversions for requests, and the local
// address that cameras are told to reach.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// The socket time-out of this module in milliseconds: 30000 at load, then the camera's
// "Timeout" times 1000 whenever a taker takes its network configuration. Every socket copies
// it when it is built. Each module links its own copy of this library, so each keeps its own.
// Atomic: Initialize writes it while other takers of the module build sockets.
extern std::atomic<int> ModuleSocketTimeout;

// The largest length a peer may announce for one body, part or unit (16 MiB). A larger or
// negative length is refused before anything is allocated.
inline constexpr std::int64_t kMaxPeerLength = 16 * 1024 * 1024;

// A decimal length as the peer sent it (leading blanks, an optional sign, digits; what
// follows is ignored), in 64-bit arithmetic and saturated, so that no text wraps into a small
// or negative int. No digits read as 0, as atol would.
std::int64_t ParsePeerLength(const char* text, std::size_t size);
inline std::int64_t ParsePeerLength(const std::string& text) { return ParsePeerLength(text.data(), text.size()); }

// True when a peer's length may be allocated and read: 0 to kMaxPeerLength.
inline bool IsAcceptablePeerLength(std::int64_t length) { return length >= 0 && length <= kMaxPeerLength; }

// The earliest of "\r\n\r\n", "\n\r\n" and "\n\n" in the zero-terminated text that starts at or
// before text + n; null when none. The search reads no byte past the first zero or text + n.
const char* FindHttpHeaderEnd(const char* text, std::size_t n);

// The wide text as UTF-8 (no locale involved); empty for an empty text.
std::string SocketWideToNarrow(const std::wstring& text);

// The text as UTF-8 with every byte outside A-Z a-z 0-9 ! ' ( ) * - . / : _ ~ written as "%"
// and two lower-case hexadecimal digits.
std::wstring UrlEscape(const std::wstring& text);

// True for a uid a camera may hand to later requests: not empty, every byte 0x21 to 0x7E.
bool IsUsableUid(const std::string& uid);

// The first interface (in getifaddrs order) that is up, not loopback and has an IPv4 address,
// as dotted text; the loopback address when only loopback is up; empty when no interface has
// one. One choice serves the three identity functions, so they name the same interface.
std::string GetLocalHostAddress();
// GetLocalHostAddress as wide text.
std::wstring GetLocalIpAddress();

// The hardware address of the interface GetLocalIpAddress chooses, as 12 upper-case hexadecimal
// digits; "000000000000" when only loopback is up (or the address cannot be read).
std::string GetLocalMacAddress();
