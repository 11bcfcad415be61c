/*
 * Finds the programs and Python modules that tests need, and turns a missing one into an error
 * naming the package to install. Names without a package go through the list first, so an unlisted
 * name fails even if the program is installed. RequirePythonModule builds on the same lookup and
 * then tries the import in a child process.
 */
#include "testprograms/Programs.h"

#include "testprograms/ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testprograms {

namespace {

constexpr const char* kSystemFolders[] = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};

std::string Missing(const std::string& name, const std::string& package) {
  return name + " is missing: add " + package + " to tools/install-deps";
}

std::string ListedPackage(const std::string& name) {
  const std::string package = PackageOf(name);
  if (package.empty())
    throw std::runtime_error(name + " is not in " KESTRA_PROGRAMS_LIST ": add it there with its Debian package");
  return package;
}

}  // namespace

// Each line holds kind, name and package, with anything from '#' on cut off. Lines with fewer than
// three words are skipped, the kind is not compared, and the first matching name wins. A list that
// cannot be opened gives an empty result, as an unknown name does.
std::string PackageOf(const std::string& name) {
  std::ifstream list(KESTRA_PROGRAMS_LIST);
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string kind, listedName, package;
    if (words >> kind >> listedName >> package && listedName == name) return package;
  }
  return {};
}

std::string RequireProgram(const std::string& name, const std::string& package) {
  if (!name.empty() && name.front() == '/') {
    if (access(name.c_str(), X_OK) == 0) return name;
    throw std::runtime_error(Missing(name, package));
  }
  // A relative path with a slash is not searched for and ends in the error below.
  if (name.find('/') == std::string::npos && !name.empty())
    for (const char* folder : kSystemFolders) {
      const std::string path = std::string(folder) + "/" + name;
      if (access(path.c_str(), X_OK) == 0) return path;
    }
  throw std::runtime_error(Missing(name, package));
}

std::string RequireProgram(const std::string& name) { return RequireProgram(name, ListedPackage(name)); }

void RequirePythonModule(const std::string& name) {
  const std::string package = ListedPackage(name);
  const std::string python = RequireProgram("/usr/bin/python3");
  const pid_t pid = StartChild(ChildSpec(python, {python, "-c", "import " + name}));
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("Python module " + Missing(name, package));
}

}  // namespace testprograms
