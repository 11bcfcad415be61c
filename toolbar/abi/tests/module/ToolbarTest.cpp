// ToolbarTest: a tool-bar item library made for the tests of the item contract, built and
// loaded like the shipped items. Its id (77), name ("Test item") and window sizes are its own.
// CreateToolbarItem makes an item with a camera-name model, or with reserved 9 a digital-zoom
// item; with no parent there is no window, and so no item.
// The loader's tests build variants of it: TOOLBAR_TEST_ITEM_ID gives another id (9 makes
// every item a digital-zoom item), TOOLBAR_TEST_ATTRIBUTE other attribute bits, and
// TOOLBAR_TEST_CREATE_NULL a CreateToolbarItem that answers null, TOOLBAR_TEST_BAD_NAME a name
// export outside the size protocol.
#include "ToolbarAbi/CameraNameModel.h"
#include "ToolbarAbi/MonitorInterfaces.h"
#include "ToolbarAbi/ToolbarExports.h"
#include "ToolbarAbi/ToolbarItem.h"

#include <QCursor>
#include <QPointer>
#include <QPushButton>
#include <QVariant>
#include <QWidget>

namespace {

#ifndef TOOLBAR_TEST_ITEM_ID
#define TOOLBAR_TEST_ITEM_ID 77
#endif
#ifndef TOOLBAR_TEST_ATTRIBUTE
#define TOOLBAR_TEST_ATTRIBUTE ToolbarAbi::kAttributeHasSettings
#endif

constexpr int kItemId = TOOLBAR_TEST_ITEM_ID;
#if TOOLBAR_TEST_ITEM_ID == 77
constexpr std::u16string_view kName = u"Test item";
#else
#define TOOLBAR_TEST_NAME_TEXT(id) u"Test item " #id
#define TOOLBAR_TEST_NAME(id) TOOLBAR_TEST_NAME_TEXT(id)
constexpr std::u16string_view kName = TOOLBAR_TEST_NAME(TOOLBAR_TEST_ITEM_ID);
#endif
constexpr QSize kNeeded(40, 28), kLargest(200, 28), kWide(128, 28);

// The settings command: counts its calls on the owner ("settingsShown.<id>"), which the tests
// read back.
void CountSettings(QWidget* owner, int id) {
  if (owner == nullptr) return;
  const QByteArray name = "settingsShown." + QByteArray::number(id);
  owner->setProperty(name.constData(), owner->property(name.constData()).toInt() + 1);
}

// The window both items share: a child of the tool bar with one button.
class CItemWindow {
 public:
  bool Create(QWidget* parent) {
    if (parent == nullptr) return false;  // a child window needs its parent
    m_window = new QWidget(parent);
    m_button = new QPushButton(m_window);
    m_button->setCheckable(true);
    m_button->setGeometry(2, 2, 24, 24);
    Place(false);
    return true;
  }
  void Place(bool wide) {
    if (!m_window) return;
    m_window->setMinimumSize(wide ? kWide : kNeeded);
    m_window->setMaximumSize(wide ? kWide : kLargest);
  }
  void Destroy() { delete m_window.data(); }
  QWidget* Window() const { return m_window.data(); }
  QPushButton* Button() const { return m_window ? m_button.data() : nullptr; }

 private:
  QPointer<QWidget> m_window;
  QPointer<QPushButton> m_button;
};

class CTestModelItem final : public ICameraToolbarItem,
                             public IToolbarItemModel::IListener,
                             public CCameraNameModel::ICameraNameModelListener {
 public:
  bool Create(QWidget* parent) {
    if (!m_window.Create(parent)) return false;
    m_window.Button()->setEnabled(false);  // until the model is enabled
    m_model.AddListener(this);
    m_model.m_listener = this;
    m_model.m_window = m_window.Window();
    return true;
  }

  void Destroy() override {
    m_model.RemoveListener(this);
    m_model.m_listener = nullptr;
    m_window.Destroy();
    delete this;
  }
  int SetState(int placement) override {
    m_wide = placement == 1;
    m_window.Place(m_wide);
    return m_wide ? 1 : 0;
  }
  int GetID() override { return kItemId; }
  QWidget* GetWindow() override { return m_window.Window(); }
  int Reserved(int, int, int) override { return 1; }
  void ShowSettings(QWidget* owner) override { CountSettings(owner, kItemId); }
  IToolbarItemModel* GetModel() override { return &m_model; }
  void SetModel(IToolbarItemModel*) override {}
  // Both kept on the window ("monitor", "playExtension"), where the tests read what the player
  // handed over.
  void SetMonitor(IExternalMonitor* monitor) override { Keep("monitor", monitor); }
  void SetPlayExtension(IPlayExtension* extension) override { Keep("playExtension", extension); }

  void OnStateChanged(int state) override {
    if (QPushButton* button = m_window.Button()) button->setChecked(state != 0);
  }
  void OnEnabledChanged(int enabled) override {
    if (QPushButton* button = m_window.Button()) button->setEnabled(enabled != 0);
  }
  void OnNameChanged() override {
    if (QWidget* window = m_window.Window()) window->setToolTip(QString::fromStdU16String(m_model.m_cameraName));
  }
  void OnColorChanged() override {
    if (QWidget* window = m_window.Window()) window->setProperty("statusColor", uint(m_model.m_statusColor));
  }

 private:
  ~CTestModelItem() override = default;

  void Keep(const char* name, void* pointer) {
    if (QWidget* window = m_window.Window()) window->setProperty(name, QVariant::fromValue(quintptr(pointer)));
  }

  CItemWindow m_window;
  CCameraNameModel m_model;
  bool m_wide = false;
};

// The zoom item's hooks for its view: one object, one shared monitor base.
class CZoomWorker final : public IMonitorMouseListener, public IMonitorViewport {
 public:
  void Attach() override { m_view = m_monitor ? m_monitor->GetWindow() : nullptr; }
  void OnLButtonUp(unsigned, int, int) override { m_zooming = false; }
  void OnLButtonDown(unsigned, int, int) override {
    m_zooming = true;
    m_scale *= 2.0;
  }
  void OnLButtonDblClk(unsigned, int, int) override {}
  void OnRButtonUp(unsigned, int, int) override {}
  void OnRButtonDown(unsigned, int, int) override { m_scale = m_scale > 1.0 ? m_scale / 2.0 : 1.0; }
  void OnRButtonDblClk(unsigned, int, int) override {}
  void OnMouseMove(unsigned, int, int) override {}
  QCursor GetCursor() override { return QCursor(m_zooming ? Qt::CrossCursor : Qt::ArrowCursor); }

  void PrepareDC(QPainter*) override {}
  void RestoreDC(QPainter*) override {}
  platform::SIZE* CalcViewSize(platform::SIZE* out, int, int, bool) override {
    out->cx = int(m_imageWidth * m_scale);
    out->cy = int(m_imageHeight * m_scale);
    return out;
  }
  double GetScale() override { return m_scale; }
  platform::POINT* DeviceToImage(platform::POINT* out, int x, int y) override {
    out->x = int(x / m_scale);
    out->y = int(y / m_scale);
    return out;
  }

  void Reset() { m_scale = 1.0; }
  QWidget* View() const { return m_view; }

 private:
  double m_scale = 1.0;
  bool m_zooming = false;
  QWidget* m_view = nullptr;
};

class CTestZoomItem final : public CDigitalZoomItem {
 public:
  bool Create(QWidget* parent) { return m_window.Create(parent); }

  void Destroy() override {
    SetMonitor(nullptr);
    m_window.Destroy();
    delete this;
  }
  int SetState(int placement) override {
    m_window.Place(placement == 1);
    return placement == 1 ? 1 : 0;
  }
  int GetID() override { return ToolbarAbi::kDigitalZoomItem; }
  QWidget* GetWindow() override { return m_window.Window(); }
  int Reserved(int, int, int) override { return 1; }
  void ShowSettings(QWidget* owner) override { CountSettings(owner, ToolbarAbi::kDigitalZoomItem); }
  IToolbarItemModel* GetModel() override { return nullptr; }
  void SetModel(IToolbarItemModel*) override {}
  // Hooks itself into the view, or out of the one it served.
  void SetMonitor(IExternalMonitor* monitor) override {
    if (m_monitor) {
      m_monitor->SetMouseListener(nullptr);
      m_monitor->SetViewport(nullptr);
    }
    m_monitor = monitor;
    if (m_monitor) {
      m_monitor->SetMouseListener(&m_worker);
      m_monitor->SetViewport(&m_worker);
    }
  }
  void SetPlayExtension(IPlayExtension*) override {}

  int ResetZoom() override {
    m_worker.Reset();
    if (QWidget* window = m_window.Window()) window->setProperty("zoomResets", window->property("zoomResets").toInt() + 1);
    return 0;
  }

 private:
  ~CTestZoomItem() override = default;

  CItemWindow m_window;
  CZoomWorker m_worker;
  IExternalMonitor* m_monitor = nullptr;
};

template <typename Item>
ICameraToolbarItem* Make(QWidget* parent) {
  Item* item = new (std::nothrow) Item;
  if (item == nullptr) return nullptr;
  if (!item->Create(parent)) {
    item->Destroy();  // nothing of it stays
    return nullptr;
  }
  return item;
}

}  // namespace

KESTRA_EXPORT_C int GetToolbarItemID() { return kItemId; }

KESTRA_EXPORT_C BOOL32 GetToolbarItemName(char16_t* buffer, int* size) {
#ifdef TOOLBAR_TEST_BAD_NAME
  // Outside the protocol: a size of 4, then four characters without a terminator.
  if (size == nullptr) return 0;
  if (buffer != nullptr)
    for (int i = 0; i < 4; ++i) buffer[i] = u'X';
  *size = 4;
  return 1;
#else
  return ToolbarAbi::AnswerToolbarItemName(kName, buffer, size);
#endif
}

KESTRA_EXPORT_C int GetToolbarItemAttribute() { return TOOLBAR_TEST_ATTRIBUTE; }

KESTRA_EXPORT_C ICameraToolbarItem* CreateToolbarItem(QWidget* parent, int reserved) {
#ifdef TOOLBAR_TEST_CREATE_NULL
  (void)parent;
  (void)reserved;
  return nullptr;
#else
  const bool zoom = kItemId == ToolbarAbi::kDigitalZoomItem || reserved == ToolbarAbi::kDigitalZoomItem;
  return zoom ? Make<CTestZoomItem>(parent) : Make<CTestModelItem>(parent);
#endif
}
