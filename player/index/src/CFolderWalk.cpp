#include "index/CFolderWalk.h"

#include <sys/stat.h>

#include "platform/path.h"
#include "platform/text.h"

CFolderWalk::CLevel::CLevel(CFolderWalk& walk, const std::wstring& folder)
    : m_walk(walk), m_folder(folder), m_listing(folder) {
  if (folder.empty()) return;
  // The walk's start is depth 0; a sub-folder at depth kMaxDepth is the deepest entered.
  if (walk.m_path.size() > static_cast<std::size_t>(kMaxDepth)) return;
  struct stat st {};
  if (::stat(platform::WideToUtf8(folder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  const std::pair<dev_t, ino_t> id(st.st_dev, st.st_ino);
  if (walk.m_entered.count(id) != 0) return;
  if (!m_listing.Enumerate()) return;
  walk.m_entered.insert(id);
  walk.m_path.push_back(id);
  m_entered = true;
}

CFolderWalk::CLevel::~CLevel() {
  if (m_entered) m_walk.m_path.pop_back();
}

std::wstring CFolderWalk::CLevel::PathAt(std::size_t index) const {
  return platform::JoinPath(m_folder, m_listing.GetAt(index));
}
