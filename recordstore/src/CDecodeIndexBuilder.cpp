/*
 * Maps each added index to the latest output, numbered from 0; indexes added before the first
 * output wait in m_beforeFirst and then map to that one.
 */
#include "recordstore/CDecodeIndexBuilder.h"

void CDecodeIndexBuilder::Add(std::uint32_t i, bool appended) {
  if (appended) {
    m_last = {m_outputs++, i};
    if (m_outputs == 1) {
      for (const std::uint32_t earlier : m_beforeFirst) m_map.emplace(earlier, m_last);
      m_beforeFirst.clear();
    }
    m_map.emplace(i, m_last);
  } else if (m_outputs == 0) {
    m_beforeFirst.push_back(i);
  } else {
    m_map.emplace(i, m_last);
  }
}

CDecodeIndexBuilder::Map CDecodeIndexBuilder::Take() {
  m_beforeFirst.clear();
  m_outputs = 0;
  return std::exchange(m_map, Map());
}
