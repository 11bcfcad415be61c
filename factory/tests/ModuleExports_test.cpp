// The test plug-in modules are built like every plug-in: only their documented exports are
// visible. Instances of standard-library and Boost templates and classes that the toolchain
// exports as weak symbols are not ours and are ignored; every other defined dynamic symbol is.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

bool InThirdPartyNamespace(const std::string& name) {
  for (const char* prefix : {"std::", "__gnu_cxx::", "__cxxabiv1::", "boost::"}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// A demangled symbol of the standard library or Boost: "typeinfo for boost::bad_get",
// "std::string std::to_string(int)" (its own name after the return type counts).
bool IsThirdParty(std::string name) {
  for (const char* what : {"typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ",
                           "guard variable for "}) {
    if (name.rfind(what, 0) == 0) {
      name.erase(0, std::string(what).size());
      break;
    }
  }
  if (InThirdPartyNamespace(name)) return true;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '<') ++depth;
    else if (c == '>') --depth;
    else if (depth == 0 && c == ' ') start = i + 1;
    else if (depth == 0 && c == '(') break;
  }
  return InThirdPartyNamespace(name.substr(start));
}

// Our defined dynamic symbols of a module, demangled.
std::set<std::string> OurExports(const std::string& module) {
  const std::string command = "nm -DC --defined-only '" + module + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::set<std::string> ours;
  if (!pipe) return {"<nm did not run>"};
  char line[4096];
  while (fgets(line, sizeof line, pipe.get())) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // "<address> <type> <name>"
    std::istringstream fields(text);
    std::string address, type;
    fields >> address >> type;
    std::string name;
    std::getline(fields, name);
    if (!name.empty() && name[0] == ' ') name.erase(0, 1);
    if (name.empty()) {
      ours.insert("<unreadable: " + text + ">");
      continue;
    }
    if (!IsThirdParty(name)) ours.insert(name);
  }
  return ours;
}

struct ModuleCase {
  const char* module;
  std::set<std::string> exports;
};

void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.module; }

class ModuleExports : public testing::TestWithParam<ModuleCase> {};

TEST_P(ModuleExports, AreExactlyTheDocumentedPair) {
  const ModuleCase& c = GetParam();
  EXPECT_EQ(OurExports(std::string(KESTRA_OUT_DIR "/testmodules/") + c.module + ".so"), c.exports);
}

INSTANTIATE_TEST_SUITE_P(
    TestModules, ModuleExports,
    testing::Values(
        ModuleCase{"TestBinaryTakerLive", {"CreateBinaryTakerLive", "DeleteBinaryTakerLive"}},
        ModuleCase{"TestMotionVisualizer", {"CreateMotionVisualizer", "DeleteMotionVisualizer"}},
        ModuleCase{"TestMotionVisualizerEx", {"CreateMotionVisualizer", "DeleteMotionVisualizer"}},
        ModuleCase{"TestImageVisualizer", {"CreateImageVisualizer", "DeleteImageVisualizer"}},
        ModuleCase{"TestAudioWavelizer", {"CreateAudioWavelizer", "DeleteAudioWavelizer"}},
        ModuleCase{"TestAudioOutWavelizer", {"CreateAudioOutWavelizer", "DeleteAudioOutWavelizer"}},
        ModuleCase{"TestBinarySender", {"CreateBinarySender", "DeleteBinarySender"}},
        ModuleCase{"TestCameraController", {"CreateCameraController", "DeleteCameraController"}},
        ModuleCase{"TestCameraConfigChecker", {"CreateCameraConfigChecker", "DeleteCameraConfigChecker"}},
        ModuleCase{"TestEventFeed", {"CreateEventFeed", "DeleteEventFeed"}},
        ModuleCase{"TestNoDelete", {"CreateMotionVisualizer"}},
        ModuleCase{"TestNullCreate", {"CreateMotionVisualizer", "DeleteMotionVisualizer"}}),
    [](const testing::TestParamInfo<ModuleCase>& info) { return std::string(info.param.module); });

}  // namespace
