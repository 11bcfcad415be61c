// Shared by the model-file and camera-factory tests: the folders of the model files, model
// files written by a test, cameras, and the check of an install-data failure.
#pragma once

#include "KestraLib/CameraConfigSet.h"
#include "KestraLib/Exception.h"
#include "KestraLib/ModelXmlParser.h"
#include "TestFolder.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace ModelTest {

// The test models of the source tree, and the run-time models of the build.
inline std::wstring TestModelFolder() { return platform::Utf8ToWide(KESTRA_SOURCE_DIR "/factory/tests/models"); }
inline std::wstring SourceModelFolder() { return platform::Utf8ToWide(KESTRA_SOURCE_DIR "/factory/models"); }
inline std::wstring RuntimeModelFolder() { return platform::Utf8ToWide(KESTRA_OUT_DIR "/KestraLib/model"); }

// A fresh folder for model files written by a test.
class CScratchModels : public KestraTest::CTestFolder {
 public:
  using CTestFolder::CTestFolder;

  // Writes name + ".xml" byte for byte and returns its path.
  std::wstring Write(const std::string& name, const std::string& bytes) const {
    return WriteFile(name + ".xml", bytes);
  }
  std::wstring Path(const std::string& name) const { return Wide(name + ".xml"); }
  std::wstring Folder() const { return WidePath(); }
};

// A model file around the given entries.
inline std::string Model(const std::string& entries) {
  return "<?xml version=\"1.0\"?>\n<Model>\n  <Camera_ModelID value=\"9999\"/>\n" + entries + "\n</Model>\n";
}

// A camera of the given model with motion, audio and image configurations; the other slots
// empty.
inline KestraLib::CCameraConfigSet Camera(const std::wstring& model,
                                          const KestraLib::CMotionConfig& motion = {},
                                          const KestraLib::CAudioConfig& audio = {},
                                          const KestraLib::CImageConfig& image = {}) {
  using namespace KestraLib;
  return CCameraConfigSet(CModelConfig(model), CKeyValueList(), motion, image, audio, CKeyValueList(),
                          CAudioOutConfig(), CEventMotionConfig(), CKeyValueList());
}

// Parses a model file for a camera.
inline KestraLib::CModelXmlParser::ParseResult Parse(const std::wstring& path,
                                                     const KestraLib::CCameraConfigSet& camera) {
  KestraLib::CModelXmlParser::ParseResult result;
  KestraLib::CModelXmlParser::Parse(path, camera, result);
  return result;
}

// The call fails with CException_InstallDataError of the given source, message and line (and
// revision, when given).
inline void ExpectInstallError(const std::function<void()>& call, const char* source,
                               const std::wstring& message, int line, const char* revision = nullptr) {
  try {
    call();
    ADD_FAILURE() << "no exception; expected " << platform::WideToUtf8(message);
  } catch (const KestraLib::CException_InstallDataError& e) {
    EXPECT_EQ(std::wstring(e.GetWideMessage()), message);
    EXPECT_EQ(e.GetLine(), line);
    EXPECT_STREQ(e.GetFile(), source);
    if (revision) {
      EXPECT_STREQ(e.GetRevision(), revision);
    }
  }
}

}  // namespace ModelTest
