// The entry of the checker's fuzz target, shared with the test that replays its seeds: an
// answer read into the parameter list (the XML path lookup or the server-mode packet).
#pragma once

#include "checker/ElmoConfigChecker.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

inline void FuzzCheckerAnswer(const std::uint8_t* data, std::size_t size) {
  static const std::map<std::wstring, std::wstring> settings = {
      {L"MachineName", L"config/machine"}, {L"Control", L"config/control"}, {L"model", L"ABC-100"}, {L"x", L"/"}};
  std::map<std::wstring, std::wstring> list;
  VerifyElmo::CCameraConfigChecker::ReadAnswerInto(std::string(reinterpret_cast<const char*>(data), size), settings,
                                                   list);
}
