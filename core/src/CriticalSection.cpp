/*
 * Owns a platform critical section on the heap; a CCriticalSectionLock enters it on construction
 * and leaves it on destruction, so the section must outlive its locks.
 */
#include "KestraLib/CriticalSection.h"

#include "platform/sync.h"

namespace KestraLib {

CCriticalSection::CCriticalSection() : m_section(new platform::CRITICAL_SECTION) {
  platform::InitializeCriticalSection(m_section);
}

CCriticalSection::~CCriticalSection() {
  platform::DeleteCriticalSection(m_section);
  delete m_section;
}

CCriticalSectionLock::CCriticalSectionLock(CCriticalSection& section) : m_section(section.m_section) {
  platform::EnterCriticalSection(m_section);
}

CCriticalSectionLock::~CCriticalSectionLock() { platform::LeaveCriticalSection(m_section); }

}  // namespace KestraLib
