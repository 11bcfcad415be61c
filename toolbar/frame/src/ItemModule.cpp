/*
 * Serves an item library's texts, images, message box and item count. The message box and the name
 * export both start from a text id resolved by the CResourceText singleton, while the count is
 * mirrored to the application object.
 */
#include "ToolbarFrame/ItemModule.h"

#include "ToolbarAbi/ToolbarExports.h"
#include "platform/text.h"
#include "widgets/CMessageBox.h"
#include "base/CResourceText.h"

#include <QApplication>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <atomic>

namespace ToolbarFrame {

namespace {
std::atomic<int> g_liveItems{0};  // this library's items; every library has its own copy
}

QString ItemText(int id) { return QString::fromStdWString(CResourceText::GetInstance()->GetText(id)); }

QImage ItemImage(const QString& module, const QString& type, int id) {
  return QImage(QStringLiteral(":/%1/%2/%3.png").arg(module, type).arg(id));
}

int ShowItemMessage(int textId) {
  const QString text = ItemText(textId);
  // DoModal can process events that destroy the owner; the QPointer then turns null and the
  // repaint is skipped.
  QPointer<QWidget> owner = QApplication::activeWindow();
  HWL::CMessageBox box(text, HWL::CMessageBox::MB_OK, 0);
  box.setAccessibleName(text);
  const int result = box.DoModal(owner);
  if (owner) owner->update();
  return result;
}

BOOL32 AnswerItemName(int textId, char16_t* buffer, int* size) {
  const std::u16string name = platform::WideToUtf16(CResourceText::GetInstance()->GetText(textId));
  return ToolbarAbi::AnswerToolbarItemName(name, buffer, size);
}

void CountItem(const char* module, int change) {
  // The atomic += yields the updated total, so the published value includes this change. Without
  // an application object only the property is skipped.
  const int now = g_liveItems += change;
  if (QCoreApplication* application = QCoreApplication::instance())
    application->setProperty(QByteArray("toolbarItems.") + module, now);
}

int LiveItems(const char*) { return g_liveItems; }

}  // namespace ToolbarFrame
