// Temporary work folders. They live beneath a private per-user base that nobody else can
// enter, so a name chosen by the product ("KesRecFiles_<pid>_<tid>") can be used as given
// without another user planting files or links there. Files are created exclusively and
// never through a symbolic link; removal never follows links.
#pragma once

#include <filesystem>

namespace platform {

// The private base: $XDG_RUNTIME_DIR when it is an absolute path of a folder of this user
// that others cannot enter, else $TMPDIR/kestra-<uid> (TMPDIR defaulting to /tmp), created
// with mode 0700 (an existing one of ours is reset to 0700). Empty when neither can be had,
// for example when the folder belongs to someone else or is a symbolic link.
std::filesystem::path PrivateWorkBase();

// Creates one folder with mode 0700, or accepts an existing real folder (not a symbolic link)
// owned by this user. The parent must exist. False otherwise.
bool MakePrivateFolder(const std::filesystem::path& path);

// Creates a new file for writing with mode 0600; fails when anything (a file, a folder, a
// link) already has the name. Answers the descriptor, or -1.
int CreateExclusiveFile(const std::filesystem::path& path);

// Removes a file, or a link itself (never what it points to). False when nothing was removed.
bool RemoveFile(const std::filesystem::path& path);

// Removes a real, empty folder. A link, or a folder that still holds entries, stays.
bool RemoveEmptyFolder(const std::filesystem::path& path);

// The numbers the product puts into work-folder names.
int CurrentProcessId();
int CurrentThreadId();

}  // namespace platform
