/*
 * Ties the speaker button to its model in both directions: a click changes the model's state, and
 * the model's notices push, release, enable or disable the button. The sound itself is left to the
 * model, which gets the play extension. Destroy ends by deleting the item, so the item must live
 * on the heap and must not be used afterwards.
 */
#include "CSpeakerItem.h"

#include "CPlayAudioDSound.h"
#include "ToolbarFrame/CToolbarItemWindow.h"
#include "ToolbarFrame/ItemModule.h"
#include "platform/audio/QtSink.h"
#include "widgets/CGdiplusBtn.h"

#include <QMetaObject>

#include <mutex>

namespace {
const char kModule[] = "ToolbarSpeaker";
}

CSpeakerItem::CSpeakerItem() {
  ToolbarFrame::CountItem(kModule, 1);
  // The speaker plays on the system's default output.
  static std::once_flag device;
  // Runs for the first item only, however many are made. What it registers is a factory, and each
  // call of that makes a new sink.
  std::call_once(device, [] {
    CPlayAudioDSound::SetDefaultDevice([] { return std::make_unique<platform::audio::CQtSink>(); });
  });
}

CSpeakerItem::~CSpeakerItem() { ToolbarFrame::CountItem(kModule, -1); }

bool CSpeakerItem::Create(QWidget* parent) {
  m_window = new ToolbarFrame::CButtonItemWindow(parent, kModule, ToolbarFrame::ItemText(kNameTextId));
  m_window->Button()->SetToolTipText(ToolbarFrame::ItemText(kTooltipTextId));
  m_window->Button()->setEnabled(false);
  // Any state other than 1 goes to 1, and 1 goes to 0.
  m_window->OnClicked([this] { m_model.SetState(m_model.GetState() != 1 ? 1 : 0); });
  m_model.AddListener(this);
  m_model.m_window = m_window;
  // Also fires from the delete in Destroy, where the item still exists because it deletes itself
  // last.
  QObject::connect(m_window, &QObject::destroyed, [this] { m_model.RemoveListener(this); });
  return true;
}

void CSpeakerItem::Destroy() {
  delete m_window.data();
  m_model.RemoveListener(this);
  delete this;
}

int CSpeakerItem::SetState(int placement) { return ToolbarFrame::PlaceItemWindow(m_window.data(), placement); }

QWidget* CSpeakerItem::GetWindow() { return m_window.data(); }

void CSpeakerItem::OnStateChanged(int state) {
  if (!m_window) return;
  CGdiplusBtn* button = m_window->Button();
  const bool pushed = state == 1;
  // Queued, so the button changes on its own thread from the event loop. As the context object it
  // also cancels the call if it is destroyed first.
  QMetaObject::invokeMethod(button, [button, pushed] { button->SetState(pushed); }, Qt::QueuedConnection);
}

void CSpeakerItem::OnEnabledChanged(int enabled) {
  if (m_window) m_window->Button()->setEnabled(enabled != 0);
}
