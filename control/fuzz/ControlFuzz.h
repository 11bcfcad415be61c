// The entries of the controller's fuzz targets, shared with the tests that replay their seeds:
// the answer reader, the position read-back of an answer against the fixture patterns, and the
// range text with the value reader.
#pragma once

#include "KestraLib/Exception.h"
#include "control/CameraControl.h"
#include "control/ControlAnswer.h"
#include "net/VCalcParserException.h"

#include <boost/regex.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline void FuzzControlAnswer(const std::uint8_t* data, std::size_t size) {
  // The command socket holds at most 4096 bytes.
  const std::string_view held(reinterpret_cast<const char*>(data), size < 4096 ? size : 4096);
  const CControlAnswer answer = ReadControlAnswer(held);
  if (answer.state == CControlAnswer::kComplete && answer.bodyStart > held.size()) __builtin_trap();
}

// A model expression that the evaluator or Boost refuses is an error of the model, reported as
// an exception; anything else escaping is a fault.
template <class F>
void Refusing(F f) {
  try {
    f();
  } catch (const KestraLib::CException&) {
  } catch (const CVCalcParserException&) {
  } catch (const boost::regex_error&) {
  }
}

inline void FuzzPosition(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  double pan, tilt, zoom;
  Refusing([&] {
    CCameraControl::ExtractPosition(body, L"pan=(.*)\\ntilt=(.*)\\nzoom=(.*)", L"$1,$2,$3", pan, tilt, zoom);
  });
  Refusing([&] { CCameraControl::ExtractPosition(body, L"p=(\\d+) t=(\\d+)", L"{$1/100},{$2*2},7", pan, tilt, zoom); });
}

inline void FuzzRangeAndValue(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  double ranges[6];
  Refusing([&] { CCameraControl::ReadRanges(text, ranges); });
  Refusing([&] { CCameraControl::EvaluateValue(text.c_str()); });
}
