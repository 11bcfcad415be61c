/*
 * Clears the state of the registered buttons when one that is not set is clicked; the group keeps
 * plain pointers and does not own them.
 */
#include "widgets/CToggleGroup.h"

#include <algorithm>

#include "widgets/CGdiplusBtn.h"

IEvent::~IEvent() = default;

CToggleGroup::CToggleGroup(int mode) : m_mode(mode) {}
CToggleGroup::~CToggleGroup() = default;

void CToggleGroup::Add(CGdiplusBtn* button) {
  if (button != nullptr && std::find(m_members.begin(), m_members.end(), button) == m_members.end())
    m_members.push_back(button);
}

void CToggleGroup::Remove(CGdiplusBtn* button) { std::erase(m_members, button); }

bool CToggleGroup::Invoke(QWidget* button) {
  const auto* clicked = dynamic_cast<CGdiplusBtn*>(button);
  // A click on a set button changes no member, and only mode 1 answers false. Null or another kind
  // of widget falls through and clears the members.
  if (clicked != nullptr && clicked->GetState()) return m_mode != 1;
  for (CGdiplusBtn* member : m_members) {
    if (!member->GetState()) continue;
    member->SetState(false);
    member->repaint();
  }
  return false;
}
