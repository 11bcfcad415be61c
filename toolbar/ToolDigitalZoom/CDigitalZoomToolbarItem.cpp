/*
 * Switches a monitor's zoom mode from a toolbar button by installing m_worker as the monitor's
 * viewport and its mouse, timer and window listener. ToggleZoom does both directions; SetMonitor
 * and Destroy go through Unhook, so that a monitor left behind keeps no pointer to the worker.
 */
#include "CDigitalZoomToolbarItem.h"

#include "ToolbarFrame/CToolbarItemWindow.h"
#include "ToolbarFrame/ItemModule.h"
#include "platform/ui/WindowMessages.h"
#include "widgets/CGdiplusBtn.h"

#include <QMetaObject>

namespace {
const char kModule[] = "ToolbarDigitalZoom";
}

CDigitalZoomToolbarItem::CDigitalZoomToolbarItem() { ToolbarFrame::CountItem(kModule, 1); }

CDigitalZoomToolbarItem::~CDigitalZoomToolbarItem() { ToolbarFrame::CountItem(kModule, -1); }

bool CDigitalZoomToolbarItem::Create(QWidget* parent) {
  m_window = new ToolbarFrame::CButtonItemWindow(parent, kModule, ToolbarFrame::ItemText(kNameTextId));
  m_window->OnClicked([this] { ToggleZoom(); });
  return true;
}

void CDigitalZoomToolbarItem::Destroy() {
  // Unhook still uses the monitor and the window's button, so it comes before both deletions.
  Unhook();
  delete m_window.data();
  delete this;
}

int CDigitalZoomToolbarItem::SetState(int placement) { return ToolbarFrame::PlaceItemWindow(m_window.data(), placement); }

QWidget* CDigitalZoomToolbarItem::GetWindow() { return m_window.data(); }

void CDigitalZoomToolbarItem::SetModel(IToolbarItemModel* model) {
  // A model of another type becomes null, and ToggleZoom then sends no message.
  m_model = dynamic_cast<CDigitalZoomModel*>(model);
  // The queued call is bound to the window, so deleting the window in Destroy drops it before it
  // could reach a deleted item.
  if (!m_zooming) return;
  // Leaves zoom mode as a click would, once this call has returned.
  if (m_window) QMetaObject::invokeMethod(m_window, [this] { ToggleZoom(); }, Qt::QueuedConnection);
  m_worker.StopTimers();
  m_worker.ResetScale();
}

void CDigitalZoomToolbarItem::SetMonitor(IExternalMonitor* monitor) {
  // Setting the same monitor again leaves a running zoom alone.
  if (monitor != m_monitor) Unhook();
  m_monitor = monitor;
}

int CDigitalZoomToolbarItem::ResetZoom() {
  m_worker.StopTimers();
  m_worker.ResetScale();
  return 0;
}

void CDigitalZoomToolbarItem::ToggleZoom() {
  if (m_model != nullptr) platform::ui::SendMessage(m_model->m_target, m_model->m_message, 0, 0);
  // Without a monitor the message above is still sent, but the mode and the button stay as they
  // were.
  if (m_monitor == nullptr) return;
  m_zooming = !m_zooming;
  if (m_window) m_window->Button()->SetState(m_zooming);
  if (m_zooming) {
    m_monitor->SetMouseListener(&m_worker);
    // The scale is taken over before the worker replaces the current viewport, so the picture does
    // not jump.
    if (IMonitorViewport* present = m_monitor->GetViewport()) m_worker.SetScale(present->GetScale());
    m_monitor->SetViewport(&m_worker);
    m_monitor->AddTimerListener(&m_worker);
    m_monitor->AddWndListener(&m_worker);
  } else {
    m_monitor->SetMouseListener(nullptr);
    // Only a picture at fit scale gives up the worker as viewport; a zoomed one stays as it is
    // after the mode ends.
    if (m_worker.FitScale() == m_worker.GetScale()) m_monitor->SetViewport(nullptr);
    m_monitor->RemoveTimerListener(&m_worker);
    m_monitor->RemoveWndListener(&m_worker);
  }
}

void CDigitalZoomToolbarItem::Unhook() {
  m_worker.StopTimers();
  if (m_monitor == nullptr) return;
  // The listeners are hooked only in zoom mode, while the viewport can outlast it and is checked
  // separately below.
  if (m_zooming) {
    m_monitor->SetMouseListener(nullptr);
    m_monitor->RemoveTimerListener(&m_worker);
    m_monitor->RemoveWndListener(&m_worker);
    m_zooming = false;
    if (m_window) m_window->Button()->SetState(false);
  }
  // A zoomed picture left in place after zoom mode still maps through the worker.
  if (m_monitor->GetViewport() == static_cast<IMonitorViewport*>(&m_worker)) m_monitor->SetViewport(nullptr);
}
