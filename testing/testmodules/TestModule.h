// Shared bits of the test plug-in modules: each module is a small but honest implementation of
// its kind's contract, built like the real plug-ins, that reports into a probe (Probe.h).
#pragma once

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Exception.h"
#include "KestraLib/TimeStamp.h"
#include "testhost/Probe.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KestraTestModule {

inline constexpr char kRevision[] = "$Rev: 1 $";

// An integer parameter, or fallback when absent.
inline int IntParameter(const KestraLib::ParameterMap& parameters, const wchar_t* name,
                        int fallback) {
  const auto it = parameters.find(name);
  return it == parameters.end() ? fallback : std::stoi(it->second);
}

inline bool FlagParameter(const KestraLib::ParameterMap& parameters, const wchar_t* name) {
  return IntParameter(parameters, name, 0) != 0;
}

// A block of this library holding a copy of bytes.
inline std::unique_ptr<KestraLib::IBinaryBlock> BlockOf(const std::vector<std::uint8_t>& bytes,
                                                        const KestraLib::CTimeStamp& time) {
  return KestraLib::CBinaryBlockAlloc::CreateCopy(bytes.data(), std::uint32_t(bytes.size()), time);
}

inline std::vector<std::uint8_t> BytesOf(const KestraLib::IBinaryBlock& block) {
  return std::vector<std::uint8_t>(block.GetData(), block.GetData() + block.GetSize());
}

}  // namespace KestraTestModule
