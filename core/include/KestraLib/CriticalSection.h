// The library's mutual exclusion: one re-entrant critical section per guarded object, entered
// for a scope by CCriticalSectionLock (left again also when an exception passes).
#pragma once

namespace platform {
struct CRITICAL_SECTION;
}

namespace KestraLib {

class CCriticalSection {
 public:
  CCriticalSection();
  ~CCriticalSection();
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

 private:
  friend class CCriticalSectionLock;
  platform::CRITICAL_SECTION* m_section;
};

class CCriticalSectionLock {
 public:
  explicit CCriticalSectionLock(CCriticalSection& section);
  ~CCriticalSectionLock();
  CCriticalSectionLock(const CCriticalSectionLock&) = delete;
  CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

 private:
  platform::CRITICAL_SECTION* m_section;
};

}  // namespace KestraLib
