// Fuzz entry of the UID answer: the first byte chooses one of the expressions of the test
// fixtures, the rest is the camera's body, taken through the byte-order-mark drop, the CR
// removal, the full match and the UID check. A failure of the expression engine on its own
// limits (boost's complexity error) is expected; a crash or a hang is not.
#pragma once

#include "mjpegtaker/MotionJpegThreadImpl.h"

#include <boost/regex.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

inline void FuzzUid(const std::uint8_t* data, std::size_t size) {
  static const char* const kExpressions[] = {"uid=(\\w+)\\n", "session: (\\S+)\\nend", "uid=(.+)\\n",
                                             "uid=([\\s\\S]+)\\n", "(.*)", "<uid>([^<]*)</uid>.*"};
  if (size == 0) return;
  const char* expression = kExpressions[data[0] % (sizeof kExpressions / sizeof kExpressions[0])];
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    const std::string uid = CMotionJpegThread::Impl::ExtractUid(body, expression);
    if (!uid.empty() && !CMotionJpegThread::Impl::IsUsableUid(uid)) __builtin_trap();
  } catch (const std::runtime_error&) {
  }
}
