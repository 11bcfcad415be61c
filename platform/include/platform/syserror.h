// The system's text for an error code, as the libraries show it in their exceptions. Codes are
// the Win32 error numbers (ERROR_INVALID_HANDLE 6, ...) and the Windows Sockets numbers
// (WSAETIMEDOUT 10060, host not found 11001, ...) that the platform layer reports.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The text for the code, ended by a line break; empty when the system has no text for it.
// The texts are the C library's descriptions of the matching errno (or resolver) value; they
// do not depend on the process locale.
std::wstring FormatSystemMessage(std::uint32_t code);

// The Windows Sockets number of an errno value (EWOULDBLOCK 10035, ECONNRESET 10054, ...), from
// the same table; 0 for 0, and WSAEINVAL (10022) for a value the table has no socket row for.
int WsaErrorFromErrno(int error);

// The Windows Sockets number of a getaddrinfo result (EAI_NONAME 11001, ...); 11001 for any
// other failure.
int WsaErrorFromResolver(int result);

}  // namespace platform
