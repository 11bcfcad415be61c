// The one walk of the recorded-data parsers over a recording tree that may lie on a shared
// disk. Each folder is entered through a CFolderWalk::CLevel, which lists it in UTF-16 order
// with each entry's kind. Links are followed, but each real folder (device, inode) is entered
// at most once per walk, so a link back up the tree (a loop) or several links to one folder
// list its files once, and a walk is bounded by the number of real folders. The walk stops
// descending below kMaxDepth folders under the folder it started from. A folder that cannot be read (missing,
// no permission, vanished) lists as empty.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/CDirOperation.h"

class CFolderWalk {
 public:
  static constexpr int kMaxDepth = 32;

  // Starts over: the next level entered is the walk's start folder, and every folder may be
  // entered again.
  void Reset() {
    m_path.clear();
    m_entered.clear();
  }

  class CLevel {
   public:
    // Enters and lists the folder; Entered() is false when it is no folder, cannot be read,
    // was entered by this walk already or lies too deep.
    CLevel(CFolderWalk& walk, const std::wstring& folder);
    ~CLevel();
    CLevel(const CLevel&) = delete;
    CLevel& operator=(const CLevel&) = delete;

    bool Entered() const { return m_entered; }
    std::size_t GetCount() const { return m_entered ? m_listing.GetCount() : 0; }
    const std::wstring& GetAt(std::size_t index) const { return m_listing.GetAt(index); }
    bool IsFolderAt(std::size_t index) const {
      return m_listing.GetKindAt(index) == CDirOperation::EntryKind::kFolder;
    }
    // A regular file (pipes, sockets and device nodes are neither file nor folder).
    bool IsFileAt(std::size_t index) const {
      return m_listing.GetKindAt(index) == CDirOperation::EntryKind::kFile;
    }
    // The folder joined with the entry's name.
    std::wstring PathAt(std::size_t index) const;
    const std::wstring& Folder() const { return m_folder; }

   private:
    CFolderWalk& m_walk;
    std::wstring m_folder;
    CDirOperation m_listing;
    bool m_entered = false;
  };

 private:
  std::vector<std::pair<dev_t, ino_t>> m_path;  // the folders entered and not yet left
  std::set<std::pair<dev_t, ino_t>> m_entered;  // every folder this walk entered
};
