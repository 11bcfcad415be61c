// Compares the dynamic symbols each module of build/out defines (nm -D --defined-only) with
// the exports its build declares (build/module-exports/<place in build/out>.exports).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

using Symbols = std::set<std::string>;

Symbols ReadDeclared(const fs::path& list) {
  Symbols symbols;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) symbols.insert(line);
  return symbols;
}

// The names of the dynamic symbols the module defines; false when nm cannot run.
bool ReadDefined(const fs::path& module, Symbols& symbols) {
  const std::string command = "nm -D --defined-only '" + module.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string out;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  if (::pclose(pipe) != 0) return false;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // "<address> <type> <name>"
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) symbols.insert(name);
  }
  return true;
}

std::string Join(const Symbols& symbols) {
  std::string text;
  for (const auto& s : symbols) text += "\n  " + s;
  return text;
}

TEST(ModuleExports, EveryModuleExportsExactlyWhatItDeclares) {
  const fs::path out = KESTRA_OUT_DIR;
  const fs::path lists = KESTRA_EXPORTS_DIR;
  int modules = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".so") continue;
    ++modules;
    const fs::path relative = entry.path().lexically_relative(out);
    SCOPED_TRACE(relative.string());
    const fs::path list = lists / (relative.string() + ".exports");
    ASSERT_TRUE(fs::is_regular_file(list)) << "no declared exports for this module";
    Symbols defined;
    ASSERT_TRUE(ReadDefined(entry.path(), defined)) << "nm failed";
    const Symbols declared = ReadDeclared(list);
    Symbols extra, missing;
    for (const auto& s : defined)
      if (!declared.count(s)) extra.insert(s);
    for (const auto& s : declared)
      if (!defined.count(s)) missing.insert(s);
    EXPECT_TRUE(extra.empty()) << "exported but not declared:" << Join(extra);
    EXPECT_TRUE(missing.empty()) << "declared but not exported:" << Join(missing);
  }
  EXPECT_GT(modules, 0) << "no modules in " << out;
}

TEST(ModuleExports, EveryDeclaredModuleIsBuilt) {
  // A list without its module: a module that went missing from the run-time tree, or a list
  // left behind by a module's earlier place.
  const fs::path out = KESTRA_OUT_DIR;
  const fs::path lists = KESTRA_EXPORTS_DIR;
  for (const auto& entry : fs::recursive_directory_iterator(lists)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".exports") continue;
    const fs::path relative = entry.path().lexically_relative(lists);
    fs::path module = out / relative;
    module.replace_extension();
    EXPECT_TRUE(fs::is_regular_file(module)) << relative << ": declared, but " << module << " is missing";
  }
}

}  // namespace
