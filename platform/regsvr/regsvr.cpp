// regsvr [-u] PATH...
// Loads every module (*.so) under each PATH (a folder, searched recursively, or a module
// file) and calls its DllRegisterServer, or with -u its DllUnregisterServer. Modules that
// export neither are passed over. The class registry file is the one CoCreateInstance
// reads ($KESTRA_COM_REGISTRY, else $XDG_CONFIG_HOME/Kestra/classes.ini).
// Exit status: 0 when every server answered success, 1 when one failed or could not be
// loaded, 2 for a usage error.
#include "platform/com/runtime.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Whether the module file names the entry point at all. A module that cannot be loaded (a
// library it needs is not installed, as the P2P bridge without its kit) and does not name it
// is no COM server: it is passed over like a loaded module that exports neither.
bool NamesEntryPoint(const fs::path& path, const char* entryName) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return true;
  const std::string name = std::string(entryName) + '\0';
  std::string window;
  char chunk[65536];
  bool found = false;
  for (std::size_t n; !found && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    // Keep the tail of the last chunk so that a name across two chunks is found.
    window.erase(0, window.size() > name.size() ? window.size() - name.size() : 0);
    window.append(chunk, n);
    found = window.find(name) != std::string::npos;
  }
  std::fclose(file);
  return found;
}

bool IsModule(const fs::path& path) {
  std::error_code ec;
  return path.extension() == ".so" && fs::is_regular_file(path, ec);
}

bool Collect(const fs::path& root, std::vector<fs::path>& modules) {
  std::error_code ec;
  if (fs::is_directory(root, ec)) {
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (IsModule(it->path())) modules.push_back(it->path());
    return !ec;
  }
  if (IsModule(root)) {
    modules.push_back(root);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  std::vector<fs::path> roots;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-u") == 0)
      unregister = true;
    else if (argv[i][0] == '-') {
      std::fprintf(stderr, "usage: regsvr [-u] PATH...\n");
      return 2;
    } else
      roots.emplace_back(argv[i]);
  }
  if (roots.empty()) {
    std::fprintf(stderr, "usage: regsvr [-u] PATH...\n");
    return 2;
  }

  std::vector<fs::path> modules;
  int status = 0;
  for (const fs::path& root : roots) {
    if (!Collect(root, modules)) {
      std::fprintf(stderr, "regsvr: %s: no module or folder\n", root.c_str());
      status = 1;
    }
  }
  for (fs::path& module : modules) module = fs::absolute(module).lexically_normal();
  std::sort(modules.begin(), modules.end());
  modules.erase(std::unique(modules.begin(), modules.end()), modules.end());

  const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  for (const fs::path& module : modules) {
    const HRESULT hr = platform::ComRegisterModule(module, unregister);
    if (hr == CO_E_ERRORINDLL && !NamesEntryPoint(module, entryName)) continue;
    if (hr == CO_E_ERRORINDLL) {
      std::fprintf(stderr, "regsvr: %s: cannot load: %s\n", module.c_str(), dlerror());
      status = 1;
    } else if (FAILED(hr)) {
      std::fprintf(stderr, "regsvr: %s: %s failed (0x%08X)\n", module.c_str(), entryName, unsigned(hr));
      status = 1;
    } else if (hr == S_OK) {
      std::printf("%s %s\n", unregister ? "unregistered" : "registered", module.c_str());
    }
  }
  std::printf("class registry: %s\n", platform::ComClassRegistryPath().c_str());
  return status;
}
