// Shared by the loader tests: the folder of the test plug-in modules and small makers.
#pragma once

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/MediaConfig.h"
#include "platform/text.h"
#include "testhost/Probe.h"

#include <cstdint>
#include <string>
#include <vector>

namespace LoaderTest {

inline std::wstring ModuleFolder() { return platform::Utf8ToWide(KESTRA_OUT_DIR "/testmodules"); }

// The model files are looked for in the subfolder "model" of the module folder, so both paths come
// from the same build output.
inline KestraLib::CPathConfig ModulePaths() {
  return KestraLib::CPathConfig(ModuleFolder(), ModuleFolder() + L"/model");
}

// Takes the map by value, so the caller's own map stays as it was. An entry already named Probe is
// replaced.
inline KestraLib::ParameterMap WithProbe(const KestraTest::CProbe& probe,
                                         KestraLib::ParameterMap parameters = {}) {
  parameters[L"Probe"] = KestraTest::ProbeParameter(probe);
  return parameters;
}

inline KestraLib::CMotionConfig TestMotion() { return KestraLib::CMotionConfig(L"Test", L"File"); }

// The vector ends with this call, so the block needs its own copy of the bytes. One time stamp
// serves both the block and the binary around it.
inline std::unique_ptr<KestraLib::CBinary> Frame(std::vector<std::uint8_t> bytes,
                                                 const KestraLib::CTimeStamp& time) {
  return KestraLib::CBinary::Create(
      KestraLib::CBinaryBlockAlloc::CreateCopy(bytes.data(), std::uint32_t(bytes.size()), time), time);
}

}  // namespace LoaderTest
