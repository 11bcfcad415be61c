#include "CCameraNameItem.h"

#include "CStatusWindow.h"
#include "ToolbarFrame/CToolbarItemWindow.h"
#include "ToolbarFrame/ItemModule.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

namespace {
const char kModule[] = "ToolbarCameraName";
}

// The item window: the name over the bar's grey. Compact it takes 96 to 32000 pixels of width.
class CCameraNameItem::CWindow final : public ToolbarFrame::CToolbarItemWindow {
 public:
  CWindow(QWidget* parent, CCameraNameModel& model)
      : CToolbarItemWindow(parent, QSize(96, 28), QSize(32000, 28)), m_model(model) {}

 protected:
  void PaintItem(QPainter& painter) override {
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setPixelSize(ToolbarFrame::FontPixels(12, this));
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.setBackgroundMode(Qt::TransparentMode);
    // The text starts 15 pixels in and ends at the window's right edge, where an ellipsis
    // replaces what does not fit. No mnemonic processing: '&' is a plain character.
    const QRect area = rect().adjusted(15, 0, 0, 0);
    const QString name = QString::fromStdU16String(m_model.m_cameraName);
    const QString shown = QFontMetrics(font).elidedText(name, Qt::ElideRight, area.width());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  }

 private:
  CCameraNameModel& m_model;
};

CCameraNameItem::CCameraNameItem() { ToolbarFrame::CountItem(kModule, 1); }

CCameraNameItem::~CCameraNameItem() { ToolbarFrame::CountItem(kModule, -1); }

bool CCameraNameItem::Create(QWidget* parent) {
  m_window = new CWindow(parent, m_model);
  m_status = new CStatusWindow(m_window);
  m_status->setGeometry(QRect(QPoint(1, 4), QPoint(8, 22)));  // (1, 4) to (9, 23), exclusive
  m_status->show();
  m_model.m_listener = this;
  m_model.m_window = m_window;
  return true;
}

void CCameraNameItem::Destroy() {
  m_model.m_listener = nullptr;
  delete m_window.data();
  delete this;
}

int CCameraNameItem::SetState(int placement) { return ToolbarFrame::PlaceItemWindow(m_window.data(), placement); }

QWidget* CCameraNameItem::GetWindow() { return m_window.data(); }

void CCameraNameItem::OnNameChanged() {
  if (m_window) m_window->update();
}

void CCameraNameItem::OnColorChanged() {
  if (!m_status) return;
  m_status->SetFillColor(m_model.m_statusColor);
  m_status->update();
}
