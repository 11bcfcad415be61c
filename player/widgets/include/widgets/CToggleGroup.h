// A group of toggle buttons of which at most one stays pushed, and the hook interface through
// which a button asks it before handling a click.
#pragma once

#include <QWidget>

#include <vector>

class CGdiplusBtn;

// The hook of a button: asked with the clicked button before the click is handled; true
// swallows the click.
class IEvent {
 public:
  virtual ~IEvent();
  virtual bool Invoke(QWidget* button) = 0;
};

class CToggleGroup : public IEvent {
 public:
  // Mode 1 lets a click on the pushed member through; any other mode swallows it.
  explicit CToggleGroup(int mode);
  ~CToggleGroup() override;

  // Members are not owned.
  void Add(CGdiplusBtn* button);
  void Remove(CGdiplusBtn* button);

  // A pushed member answers mode != 1 and nothing changes; otherwise every pushed member is
  // released and repainted, and the answer is false.
  bool Invoke(QWidget* button) override;

 private:
  int m_mode;
  std::vector<CGdiplusBtn*> m_members;
};
