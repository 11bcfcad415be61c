// The binary contract between the player and its tool-bar item libraries, which both compile
// from these headers. Its Linux forms:
// - a "bool" result is an int32_t (non-zero: true); arguments keep C++ bool;
// - texts are UTF-16, char16_t;
// - a time is timeval32, two int32_t (seconds since 1970-01-01 00:00 UTC, microseconds), not
//   the system's timeval, whose fields are 64 bits wide here;
// - a window handle is a QWidget*, a device context a QPainter*, a cursor a QCursor, a picture
//   a platform::CImage (24-bit BGR, bottom-up), a colour a platform::COLORREF (0x00BBGGRR);
// - an item window answers the minimum/maximum size question with its widget's minimumSize()
//   (the needed size) and maximumSize() (the largest usable size);
// - window timers with ids chosen by the caller are those of the posted-message layer.
// The interface classes keep default visibility so that dynamic_cast works across modules; each
// module keeps its own copy of their type information, which the runtime compares by name.
#pragma once

#include "platform/export.h"
#include "platform/geometry.h"
#include "platform/image.h"

#include <cstdint>

class QCursor;
class QPainter;
class QWidget;

using BOOL32 = std::int32_t;

struct timeval32 {
  std::int32_t tv_sec = 0;   // seconds since 1970-01-01 00:00 UTC
  std::int32_t tv_usec = 0;  // 0..999999
};
