/*
 * Translates between Windows error numbers and the errno and resolver codes of this platform. Two
 * tables pair the numbers; the Wsa functions search them by platform code, while
 * FormatSystemMessage searches them by Windows number and asks the C library for the text. The
 * searches are linear and take the first match, so the order of entries matters wherever a value
 * occurs twice.
 */
#include "platform/syserror.h"

#include "platform/text.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace platform {
namespace {

// Win32 and Windows Sockets numbers with the errno that carries the same meaning here.
struct Entry {
  std::uint32_t code;
  int error;
};

// Several errno values occur more than once: EACCES stands beside both 5 and 10013. That is
// harmless when searching by code, but a search by errno has to choose a range first.
constexpr Entry kErrnoTable[] = {
    // Win32
    {0, 0},
    {1, ENOSYS},        // ERROR_INVALID_FUNCTION
    {2, ENOENT},        // ERROR_FILE_NOT_FOUND
    {3, ENOENT},        // ERROR_PATH_NOT_FOUND
    {4, EMFILE},        // ERROR_TOO_MANY_OPEN_FILES
    {5, EACCES},        // ERROR_ACCESS_DENIED
    {6, EBADF},         // ERROR_INVALID_HANDLE
    {8, ENOMEM},        // ERROR_NOT_ENOUGH_MEMORY
    {14, ENOMEM},       // ERROR_OUTOFMEMORY
    {32, EBUSY},        // ERROR_SHARING_VIOLATION
    {80, EEXIST},       // ERROR_FILE_EXISTS
    {87, EINVAL},       // ERROR_INVALID_PARAMETER
    {109, EPIPE},       // ERROR_BROKEN_PIPE
    {112, ENOSPC},      // ERROR_DISK_FULL
    {122, ERANGE},      // ERROR_INSUFFICIENT_BUFFER
    {145, ENOTEMPTY},   // ERROR_DIR_NOT_EMPTY
    {183, EEXIST},      // ERROR_ALREADY_EXISTS
    {206, ENAMETOOLONG},  // ERROR_FILENAME_EXCED_RANGE
    {1460, ETIMEDOUT},  // ERROR_TIMEOUT
    // Windows Sockets
    {10004, EINTR},
    {10009, EBADF},
    {10013, EACCES},
    {10014, EFAULT},
    {10022, EINVAL},
    {10024, EMFILE},
    {10035, EWOULDBLOCK},
    {10036, EINPROGRESS},
    {10037, EALREADY},
    {10038, ENOTSOCK},
    {10039, EDESTADDRREQ},
    {10040, EMSGSIZE},
    {10041, EPROTOTYPE},
    {10042, ENOPROTOOPT},
    {10043, EPROTONOSUPPORT},
    {10044, ESOCKTNOSUPPORT},
    {10045, EOPNOTSUPP},
    {10046, EPFNOSUPPORT},
    {10047, EAFNOSUPPORT},
    {10048, EADDRINUSE},
    {10049, EADDRNOTAVAIL},
    {10050, ENETDOWN},
    {10051, ENETUNREACH},
    {10052, ENETRESET},
    {10053, ECONNABORTED},
    {10054, ECONNRESET},
    {10055, ENOBUFS},
    {10056, EISCONN},
    {10057, ENOTCONN},
    {10058, ESHUTDOWN},
    {10059, ETOOMANYREFS},
    {10060, ETIMEDOUT},
    {10061, ECONNREFUSED},
    {10062, ELOOP},
    {10063, ENAMETOOLONG},
    {10064, EHOSTDOWN},
    {10065, EHOSTUNREACH},
    {10066, ENOTEMPTY},
    {10068, EUSERS},
    {10069, EDQUOT},
    {10070, ESTALE},
    {10071, EREMOTE},
};

// Windows Sockets name-resolution numbers with the resolver's matching result.
constexpr Entry kResolverTable[] = {
    {11001, EAI_NONAME},  // host not found
    {11002, EAI_AGAIN},   // temporary failure
    {11003, EAI_FAIL},    // non-recoverable failure
    {11004, EAI_NODATA},  // no address of the asked kind
};

// The library may have no text for a code; null or empty then gives an empty string rather than a
// lone line break.
std::wstring WithLineBreak(const char* text) {
  if (text == nullptr || *text == '\0') return {};
  return Utf8ToWide(text) + L"\n";
}

constexpr std::uint32_t kFirstSocketCode = 10000;

}  // namespace

// Only entries from kFirstSocketCode up may answer, so EACCES gives 10013 and not the 5 that comes
// earlier in the table. An errno without an entry gives 10022, the number paired with EINVAL.
int WsaErrorFromErrno(int error) {
  if (error == 0) return 0;
  for (const Entry& entry : kErrnoTable)
    if (entry.code >= kFirstSocketCode && entry.error == error) return static_cast<int>(entry.code);
  return 10022;
}

int WsaErrorFromResolver(int result) {
  for (const Entry& entry : kResolverTable)
    if (entry.error == result) return static_cast<int>(entry.code);
  return 11001;
}

// The code ranges of the two tables do not overlap, so the search order does not affect the
// answer. Code 5, for example, maps to EACCES and returns that errno's description plus a line
// break; a number in neither table returns an empty string.
std::wstring FormatSystemMessage(std::uint32_t code) {
  for (const Entry& entry : kErrnoTable)
    if (entry.code == code) return WithLineBreak(strerrordesc_np(entry.error));
  for (const Entry& entry : kResolverTable)
    if (entry.code == code) return WithLineBreak(gai_strerror(entry.error));
  return {};
}

}  // namespace platform
