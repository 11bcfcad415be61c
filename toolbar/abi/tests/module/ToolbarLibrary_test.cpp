// The item contract across a real module boundary: the test item library loaded by absolute
// path with RTLD_LOCAL, its four exports bound by name, its items driven as the player does.
#include "ToolbarAbi/CameraNameModel.h"
#include "ToolbarAbi/MonitorInterfaces.h"
#include "ToolbarAbi/ToolbarExports.h"
#include "ToolbarAbi/ToolbarItem.h"
#include "ToolbarAbi/ToolbarItemModel.h"

#include "platform/library.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CItemLibrary {
  CItemLibrary() {
    const std::string path = std::string(KESTRA_OUT_DIR) + "/testmodules/ToolbarTest.so";
    module = platform::LoadLibrary(std::wstring(path.begin(), path.end()));
    if (!module) return;
    id = reinterpret_cast<ToolbarAbi::GetToolbarItemIDFunction>(
        platform::GetProcAddress(module, ToolbarAbi::kGetToolbarItemIDExport));
    name = reinterpret_cast<ToolbarAbi::GetToolbarItemNameFunction>(
        platform::GetProcAddress(module, ToolbarAbi::kGetToolbarItemNameExport));
    attribute = reinterpret_cast<ToolbarAbi::GetToolbarItemAttributeFunction>(
        platform::GetProcAddress(module, ToolbarAbi::kGetToolbarItemAttributeExport));
    create = reinterpret_cast<ToolbarAbi::CreateToolbarItemFunction>(
        platform::GetProcAddress(module, ToolbarAbi::kCreateToolbarItemExport));
  }
  bool Bound() const { return module && id && name && attribute && create; }

  platform::HMODULE module = nullptr;  // never unloaded: its items may live until the end
  ToolbarAbi::GetToolbarItemIDFunction id = nullptr;
  ToolbarAbi::GetToolbarItemNameFunction name = nullptr;
  ToolbarAbi::GetToolbarItemAttributeFunction attribute = nullptr;
  ToolbarAbi::CreateToolbarItemFunction create = nullptr;
};

CItemLibrary& Library() {
  static CItemLibrary library;
  return library;
}

class ToolbarLibrary : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Library().Bound()) << platform::GetLastLibraryError(); }
  CItemLibrary& lib = Library();
  QWidget bar;  // the camera tool bar
};

// The player's side of the model's notifications.
struct CHostListener : IToolbarItemModel::IListener {
  std::vector<std::string> log;
  void OnStateChanged(int state) override { log.push_back("state " + std::to_string(state)); }
  void OnEnabledChanged(int enabled) override { log.push_back("enabled " + std::to_string(enabled)); }
};

TEST_F(ToolbarLibrary, ExportsAnswerTheNameSizeProtocol) {
  EXPECT_EQ(lib.id(), 77);
  EXPECT_EQ(lib.attribute() & ToolbarAbi::kAttributeHasSettings, 1);
  char16_t buffer[32];
  std::fill(std::begin(buffer), std::end(buffer), u'#');

  EXPECT_EQ(lib.name(buffer, nullptr), 0);  // no size
  EXPECT_EQ(buffer[0], u'#');
  int size = 0;
  EXPECT_NE(lib.name(nullptr, &size), 0);  // the size question
  EXPECT_EQ(size, 10);                     // "Test item" and its terminator
  int shortSize = size - 1;
  EXPECT_EQ(lib.name(buffer, &shortSize), 0);
  EXPECT_EQ(shortSize, size - 1);
  EXPECT_EQ(buffer[0], u'#');  // nothing written
  // The player's two calls: the size, then a buffer of exactly that size.
  std::u16string name(size_t(size), u'#');
  EXPECT_NE(lib.name(name.data(), &size), 0);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(std::u16string(name.c_str()), u"Test item");
  EXPECT_EQ(name.back(), u'\0');
}

TEST_F(ToolbarLibrary, CreateWithoutAWindowLeavesNothingBehind) {
  const qsizetype widgets = QApplication::allWidgets().size();
  EXPECT_EQ(lib.create(nullptr, 0), nullptr);
  EXPECT_EQ(lib.create(nullptr, ToolbarAbi::kDigitalZoomItem), nullptr);
  EXPECT_EQ(QApplication::allWidgets().size(), widgets);
}

TEST_F(ToolbarLibrary, ItemWindowPlacementAndEnd) {
  ICameraToolbarItem* item = lib.create(&bar, 0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetID(), lib.id());
  QPointer<QWidget> window = item->GetWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->parentWidget(), &bar);
  EXPECT_EQ(window->minimumSize(), QSize(40, 28));  // the size it needs
  EXPECT_EQ(window->maximumSize(), QSize(200, 28));  // the largest it can use
  EXPECT_EQ(item->SetState(1), 1);                   // into the overflow pop-up
  EXPECT_EQ(window->minimumSize(), QSize(128, 28));
  EXPECT_EQ(item->SetState(0), 0);
  EXPECT_EQ(item->SetState(5), 0);
  EXPECT_EQ(window->minimumSize(), QSize(40, 28));
  EXPECT_EQ(item->Reserved(1, 2, 3), 1);
  item->Destroy();  // runs in the library
  EXPECT_TRUE(window.isNull());
}

TEST_F(ToolbarLibrary, GetWindowIsNullOnceTheParentDestroyedIt) {
  auto* parent = new QWidget;
  ICameraToolbarItem* item = lib.create(parent, 0);
  ASSERT_NE(item, nullptr);
  delete parent;
  EXPECT_EQ(item->GetWindow(), nullptr);
  item->Destroy();
}

TEST_F(ToolbarLibrary, ModelNotificationsCrossTheBoundaryOncePerChange) {
  ICameraToolbarItem* item = lib.create(&bar, 0);
  ASSERT_NE(item, nullptr);
  IToolbarItemModel* model = item->GetModel();
  ASSERT_NE(model, nullptr);
  auto* button = item->GetWindow()->findChild<QPushButton*>();
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->isEnabled());

  CHostListener host;
  model->AddListener(&host);
  model->SetEnabled(1);  // as the monitor frame does on attach
  model->SetEnabled(1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"enabled 1"}));
  EXPECT_TRUE(button->isEnabled());  // the item's own listener ran in the library
  EXPECT_EQ(model->IsEnabled(), 1);

  model->SetState(0);  // released already: the inline SetState tells nobody
  EXPECT_EQ(host.log.size(), 1u);
  model->SetState(1);
  EXPECT_TRUE(button->isChecked());
  model->SetState(0);  // playback stopped: released
  EXPECT_FALSE(button->isChecked());
  EXPECT_EQ(host.log, (std::vector<std::string>{"enabled 1", "state 1", "state 0"}));
  model->RemoveListener(&host);
  item->Destroy();
}

TEST_F(ToolbarLibrary, CameraNameModelSlotsAndHostListenerWork) {
  ICameraToolbarItem* item = lib.create(&bar, 0);
  ASSERT_NE(item, nullptr);
  auto* names = dynamic_cast<CCameraNameModel*>(item->GetModel());
  ASSERT_NE(names, nullptr);
  names->SetCameraName(u"Loading bay 3");
  names->SetStatusColor(platform::RGB(153, 204, 51));
  EXPECT_EQ(item->GetWindow()->toolTip(), QString("Loading bay 3"));
  EXPECT_EQ(item->GetWindow()->property("statusColor").toUInt(), 0x0033CC99u);

  // The player writes the host listener into the model's first member; the library's
  // forwarders then call back into the player.
  struct Host : IToolbarModelListenerEx {
    int Reserved1() override { return 0; }
    int Reserved2() override { return 0; }
    int Reserved3() override { return 0; }
    int Reserved4() override { return 0; }
    const char16_t* GetCameraName() override { return u"Gate"; }
    int GetCameraNumber() override { return 6; }
    timeval32* GetCurrentTime(timeval32* out) override {
      *out = timeval32{1200000000, 42};
      return out;
    }
    ToolbarCameraInfo* GetCameraInfo(ToolbarCameraInfo* r) override { return r; }
    ToolbarCameraInfo* GetCameraInfoEx(ToolbarCameraInfo* r) override { return r; }
  } host;
  item->GetModel()->m_hostListener = &host;
  EXPECT_EQ(std::u16string(item->GetModel()->GetCameraName()), u"Gate");
  EXPECT_EQ(item->GetModel()->GetCameraNumber(), 6);
  EXPECT_EQ(item->GetModel()->GetCurrentTime().tv_usec, 42);
  item->Destroy();
}

// A monitor view as the player offers it: installs hooks the way the view does.
class CFakeView : public IExternalMonitor {
 public:
  QWidget* GetWindow() override { return &window; }
  void SetMouseListener(IMonitorMouseListener* listener) override {
    mouse = listener;
    Install(listener);
  }
  void SetViewport(IMonitorViewport* v) override {
    viewport = v;
    if (v) {
      v->m_imageWidth = 640;
      v->m_imageHeight = 480;
    }
    Install(v);
  }
  IMonitorViewport* GetViewport() override { return viewport; }
  void AddImageFilter(IMonitorImageFilter*) override {}
  void RemoveImageFilter(IMonitorImageFilter*) override {}
  void AddTimerListener(IMonitorTimerListener*) override {}
  void RemoveTimerListener(IMonitorTimerListener*) override {}
  void AddWndListener(IMonitorWndListener*) override {}
  void RemoveWndListener(IMonitorWndListener*) override {}
  platform::POINT* DeviceToImage(platform::POINT* out, int x, int y) override {
    out->x = x;
    out->y = y;
    return out;
  }
  IMonitorImageSourceBase* GetImageSource() override { return nullptr; }

  QWidget window;
  IMonitorMouseListener* mouse = nullptr;
  IMonitorViewport* viewport = nullptr;

 private:
  void Install(IMonitorBase* hook) {
    if (!hook) return;
    hook->m_monitor = this;
    hook->Attach();
  }
};

TEST_F(ToolbarLibrary, DigitalZoomItemIsFoundByRuntimeTypeAndResetsInTheLibrary) {
  ICameraToolbarItem* plain = lib.create(&bar, 0);
  ICameraToolbarItem* item = lib.create(&bar, ToolbarAbi::kDigitalZoomItem);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(dynamic_cast<CDigitalZoomItem*>(plain), nullptr);
  auto* zoom = dynamic_cast<CDigitalZoomItem*>(item);
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(item->GetModel(), nullptr);

  CFakeView view;
  item->SetMonitor(&view);
  ASSERT_NE(view.mouse, nullptr);
  ASSERT_NE(view.viewport, nullptr);
  // One worker behind both hooks: the monitor written through one base is the other's too.
  EXPECT_EQ(static_cast<IMonitorBase*>(view.mouse)->m_monitor, &view);
  EXPECT_EQ(static_cast<IMonitorBase*>(view.viewport), static_cast<IMonitorBase*>(view.mouse));
  view.mouse->OnLButtonDown(0, 10, 10);
  EXPECT_EQ(view.mouse->GetCursor().shape(), Qt::CrossCursor);
  view.mouse->OnLButtonUp(0, 10, 10);
  EXPECT_EQ(view.viewport->GetScale(), 2.0);
  platform::SIZE size;
  EXPECT_EQ(view.viewport->CalcViewSize(&size, 100, 100, true), &size);
  EXPECT_EQ(size.cx, 1280);  // the picture size the view wrote, as the library reads it
  EXPECT_EQ(size.cy, 960);

  EXPECT_EQ(zoom->ResetZoom(), 0);
  EXPECT_EQ(view.viewport->GetScale(), 1.0);
  EXPECT_EQ(item->GetWindow()->property("zoomResets").toInt(), 1);

  item->Destroy();  // unhooks itself from the view
  EXPECT_EQ(view.mouse, nullptr);
  EXPECT_EQ(view.viewport, nullptr);
  plain->Destroy();
}

}  // namespace
