// The UID answer of the cameras that hand their commands a session UID: its body is read up to
// kMaxUidBody bytes, and the UID is group 1 of the camera model's expression over it.
#pragma once

#include <cstdint>
#include <string>

// The UID answer is cut here before the expression runs on it.
inline constexpr std::int64_t kMaxUidBody = 64 * 1024;

// How the expression is applied to the body.
enum class UidMatch { kWholeBody, kSearch };

// The UID in a UID answer: a leading byte-order mark dropped, every CR removed, then the body
// matched by the expression (Perl syntax, its "\\r" and "\\n" read as CR and LF); the first group
// when it is usable (IsUsableUid), else empty. An expression that does not compile throws
// boost::regex_error.
std::string ExtractUidFromReply(std::string body, std::string expression, UidMatch match);
