// The snapshot item's model: the shared model base with a listener of its own (which does
// nothing) and camera information that the item keeps but never reads.
#pragma once

#include "ToolbarAbi/ToolbarItemModel.h"

#include <string>

class CSnapshotModel final : public IToolbarItemModel {
 public:
  CSnapshotModel() { AddListener(&m_ownListener); }
  ~CSnapshotModel() override { RemoveListener(&m_ownListener); }

  virtual void SetCameraInfo(int first, int second, const std::wstring& text) {
    m_first = first;
    m_second = second;
    m_text = text;
  }

 private:
  struct COwnListener final : IListener {
    void OnStateChanged(int) override {}
    void OnEnabledChanged(int) override {}
  };
  COwnListener m_ownListener;
  int m_first = 0;
  int m_second = 0;
  std::wstring m_text;
};
