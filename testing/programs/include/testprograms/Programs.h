// The outside programs and Python modules that tests start, found in one place. Each name is a
// line of testing/programs/programs.list with the Debian package that brings it, so that a
// missing one fails at once with what to do instead of a time-out or "no port" later.
//
//   const std::string ffmpeg = testprograms::RequireProgram("ffmpeg");  // "/usr/bin/ffmpeg"
#pragma once

#include <string>

namespace testprograms {

// The absolute path of a program of the list, found in Debian's own folders (a stand-in earlier
// in PATH is not taken). Throws std::runtime_error "NAME is missing: add PACKAGE to
// tools/install-deps" when it is not installed, and names the list for a name it lacks.
std::string RequireProgram(const std::string& name);
// The same for a program with its package given here (not looked up in the list).
std::string RequireProgram(const std::string& name, const std::string& package);

// Throws as RequireProgram does unless /usr/bin/python3 imports the module of the list.
void RequirePythonModule(const std::string& name);

// The Debian package the list names for a program or module; empty when the list lacks it.
std::string PackageOf(const std::string& name);

}  // namespace testprograms
