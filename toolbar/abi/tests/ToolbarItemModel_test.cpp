// The inline parts of the contract, as the player's side compiles them: the model's notifications,
// its forwarders to the player-side model, the camera-name model and the name protocol.
#include "ToolbarAbi/CameraNameModel.h"
#include "ToolbarAbi/MonitorInterfaces.h"
#include "ToolbarAbi/PlayExtension.h"
#include "ToolbarAbi/ToolbarExports.h"
#include "ToolbarAbi/ToolbarItemModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// These tests build models, listeners and hooks on the stack, drive them through the calls the
// player and an item would make, and check what comes back. Notifications are checked as text:
// listeners append a line to a log, and the whole log is then compared, so a missing, extra or
// misplaced call shows up. The remaining checks look at forwarded answers, returned pointers, and
// buffers filled with a marker character that reveals unwanted writes. Models and listeners are
// tied by raw pointers only, so the objects of a test have to live until its last call on the
// model.
class CRecordingListener : public IToolbarItemModel::IListener {
 public:
  // The name is copied into the listener, but the log stays the caller's and has to outlive it.
  // Several listeners may share one log, which then also shows the order in which they were told.
  explicit CRecordingListener(std::vector<std::string>* log, const char* name) : m_log(log), m_name(name) {}
  void OnStateChanged(int state) override { m_log->push_back(m_name + " state " + std::to_string(state)); }
  void OnEnabledChanged(int enabled) override { m_log->push_back(m_name + " enabled " + std::to_string(enabled)); }

 private:
  std::vector<std::string>* m_log;
  std::string m_name;
};

using Log = std::vector<std::string>;

TEST(ToolbarItemModel, SetEnabledAndSetStateNotifyOnlyOnAChange) {
  IToolbarItemModel model;
  Log log;
  CRecordingListener a(&log, "a");
  model.AddListener(&a);
  model.AddListener(&a);  // a set: once
  EXPECT_EQ(model.IsEnabled(), 0);
  EXPECT_EQ(model.GetState(), 0);
  model.SetEnabled(1);
  model.SetEnabled(1);
  model.SetState(0);  // released already: nobody is told
  model.SetState(1);
  model.SetState(1);
  model.SetState(0);
  model.SetEnabled(0);
  // Seven setter calls leave four entries, because the second SetEnabled(1), the SetState(0) on a
  // fresh model and the second SetState(1) each match the stored value and return early.
  EXPECT_EQ(log, (Log{"a enabled 1", "a state 1", "a state 0", "a enabled 0"}));
  EXPECT_EQ(model.IsEnabled(), 0);
  model.RemoveListener(&a);
  // This is a real change from 0 to 1, so the log staying at four entries comes from the removal
  // and not from the equal-value check.
  model.SetEnabled(1);
  EXPECT_EQ(log.size(), 4u);
}

TEST(ToolbarItemModel, AListenerLeavingWhileToldIsSafeAndOthersStillHear) {
  IToolbarItemModel model;
  Log log;
  // Removes itself and the other listener from inside its own callback. Tell walks a vector copied
  // from the set, so these erases cannot invalidate its loop, and it looks each listener up in the
  // set again before calling it.
  struct Leaver : IToolbarItemModel::IListener {
    IToolbarItemModel* model;
    IToolbarItemModel::IListener* other;
    Log* log;
    void OnStateChanged(int) override {
      log->push_back("leaver");
      model->RemoveListener(this);
      model->RemoveListener(other);
    }
    void OnEnabledChanged(int) override {}
  };
  CRecordingListener other(&log, "other");
  Leaver leaver;
  leaver.model = &model;
  leaver.other = &other;
  leaver.log = &log;
  model.AddListener(&leaver);
  model.AddListener(&other);
  model.SetState(1);
  // The set is ordered by address: "other" hears only if it comes before the leaver.
  if (static_cast<IToolbarItemModel::IListener*>(&other) < static_cast<IToolbarItemModel::IListener*>(&leaver))
    EXPECT_EQ(log, (Log{"other state 1", "leaver"}));
  else
    EXPECT_EQ(log, (Log{"leaver"}));
  // Holds for either address order, since the leaver is told in both and erases both entries.
  EXPECT_TRUE(model.m_listeners.empty());
}

// The player-side model of a monitor.
class CHostListener : public IToolbarModelListenerEx {
 public:
  // The answers are non-zero so that they differ from the 0 a model gives while it has no host
  // listener.
  int Reserved1() override { return 11; }
  int Reserved2() override { return 12; }
  int Reserved3() override { return 13; }
  int Reserved4() override { return 14; }
  const char16_t* GetCameraName() override { return u"Entrance"; }
  int GetCameraNumber() override { return 4; }
  // The model's forwarder ignores the returned pointer and hands back its own local record, so the
  // time has to be written through out.
  timeval32* GetCurrentTime(timeval32* out) override {
    out->tv_sec = 1200000000;
    out->tv_usec = 250000;
    return out;
  }
  ToolbarCameraInfo* GetCameraInfo(ToolbarCameraInfo* record) override {
    ++infoCalls;
    return record;
  }
  ToolbarCameraInfo* GetCameraInfoEx(ToolbarCameraInfo* record) override {
    ++infoCalls;
    return record;
  }
  int infoCalls = 0;
};

TEST(ToolbarItemModel, ForwardersReachTheHostListenerOnceItIsSet) {
  IToolbarItemModel model;
  ToolbarCameraInfo record;
  // Before the player sets the host listener: neutral answers, no call through null.
  EXPECT_EQ(model.Reserved1(), 0);
  // The fallback is an empty string and not null, which matters because a std::u16string must not
  // be built from a null pointer.
  EXPECT_EQ(std::u16string(model.GetCameraName()), u"");
  EXPECT_EQ(model.GetCameraNumber(), 0);
  EXPECT_EQ(model.GetCurrentTime().tv_sec, 0);
  EXPECT_EQ(model.GetCameraInfo(&record), &record);

  CHostListener host;
  model.m_hostListener = &host;  // the player writes the first member directly
  EXPECT_EQ(model.Reserved1() + model.Reserved2() + model.Reserved3() + model.Reserved4(), 11 + 12 + 13 + 14);
  EXPECT_EQ(std::u16string(model.GetCameraName()), u"Entrance");
  EXPECT_EQ(model.GetCameraNumber(), 4);
  const timeval32 now = model.GetCurrentTime();
  EXPECT_EQ(now.tv_sec, 1200000000);
  EXPECT_EQ(now.tv_usec, 250000);
  EXPECT_EQ(model.GetCameraInfo(&record), &record);
  EXPECT_EQ(model.GetCameraInfoEx(&record), &record);
  // Two and not three: the GetCameraInfo call made before the host was set returned the record
  // without reaching any host.
  EXPECT_EQ(host.infoCalls, 2);
  for (const std::u16string& text : record.texts) EXPECT_TRUE(text.empty());
}

TEST(CameraNameModel, NameAndColourReachTheItemsListener) {
  struct ItemSide : CCameraNameModel::ICameraNameModelListener {
    Log log;
    void OnNameChanged() override { log.push_back("name"); }
    void OnColorChanged() override { log.push_back("colour"); }
  } item;
  CCameraNameModel model;
  model.SetCameraName(u"before the window");  // no listener yet: stored only
  model.m_listener = &item;
  model.SetCameraName(u"Gate & Yard");
  model.SetStatusColor(platform::RGB(153, 204, 51));
  EXPECT_EQ(model.m_cameraName, u"Gate & Yard");
  // Red sits in the lowest byte: 153 is 0x99, 204 is 0xCC and 51 is 0x33, giving 0x0033CC99.
  EXPECT_EQ(model.m_statusColor, 0x0033CC99u);
  // A null name is stored as an empty one and still notifies, which accounts for the second "name"
  // in the log.
  model.SetCameraName(nullptr);
  EXPECT_EQ(model.m_cameraName, u"");
  EXPECT_EQ(item.log, (Log{"name", "colour", "name"}));
  // Reached through the base pointer the player holds, it is still the same model.
  IToolbarItemModel* base = &model;
  EXPECT_EQ(dynamic_cast<CCameraNameModel*>(base), &model);
}

TEST(ToolbarItemName, SizeProtocolTable) {
  const std::u16string_view name = u"Zoom";  // 4 units, 5 with the terminator
  struct Case {
    const char* what;
    bool withSize, withBuffer;
    int size;
    BOOL32 result;
    int sizeAfter;
    bool copied;
  } cases[] = {
      {"no size pointer", false, true, 0, 0, 0, false},
      {"no size pointer and no buffer", false, false, 0, 0, 0, false},
      {"null buffer asks for the size", true, false, 0, 1, 5, false},
      {"null buffer, any size", true, false, -7, 1, 5, false},
      {"one short of the terminator", true, true, 4, 0, 4, false},
      {"negative size", true, true, -1, 0, -1, false},
      {"exact size", true, true, 5, 1, 5, true},
      {"larger buffer", true, true, 9, 1, 5, true},
  };
  // Each case gets a fresh marked buffer and its own copy of size, as the call may overwrite both.
  // With a null buffer the incoming size is not read, so -7 still yields 5; with a buffer, 4 is
  // refused because "Zoom" needs 4 + 1 units.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char16_t buffer[10];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    int size = c.size;
    const BOOL32 result =
        ToolbarAbi::AnswerToolbarItemName(name, c.withBuffer ? buffer : nullptr, c.withSize ? &size : nullptr);
    EXPECT_EQ(result, c.result);
    if (c.withSize) {
      EXPECT_EQ(size, c.sizeAfter);
    }
    if (c.copied) {
      EXPECT_EQ(std::u16string(buffer), u"Zoom");
      EXPECT_EQ(buffer[5], u'#');  // nothing past the terminator
    } else {
      EXPECT_EQ(buffer[0], u'#');  // untouched
    }
  }
  int size = 0;
  // An empty name still needs one unit for its terminator.
  EXPECT_EQ(ToolbarAbi::AnswerToolbarItemName(u"", nullptr, &size), 1);
  EXPECT_EQ(size, 1);
}

// The hooks of one view share their IMonitorBase: the view writes the monitor once per hook
// pointer, and every base sees the same member.
TEST(MonitorInterfaces, HooksShareTheirVirtualMonitorBase) {
  // Implements both hook interfaces in one object, so a single Attach override serves calls
  // arriving through either of them.
  struct Worker : IMonitorImageFilter, IMonitorViewport {
    int attached = 0;
    void Attach() override { ++attached; }
    void Filter(platform::CImage*) override {}
    void PrepareDC(QPainter*) override {}
    void RestoreDC(QPainter*) override {}
    platform::SIZE* CalcViewSize(platform::SIZE* out, int w, int h, bool) override {
      out->cx = w;
      out->cy = h;
      return out;
    }
    double GetScale() override { return 1.0; }
    platform::POINT* DeviceToImage(platform::POINT* out, int x, int y) override {
      out->x = x;
      out->y = y;
      return out;
    }
  } worker;
  IMonitorImageFilter* filter = &worker;
  IMonitorViewport* viewport = &worker;
  // The pointer is only stored and compared here, and must not be dereferenced because no monitor
  // view exists behind it.
  auto* view = reinterpret_cast<IExternalMonitor*>(&worker);  // any distinct pointer value
  filter->m_monitor = view;
  EXPECT_EQ(viewport->m_monitor, view);
  // Both conversions reach one address only because the base is inherited virtually. With plain
  // inheritance each hook would carry its own m_monitor, and the write through filter would not be
  // seen through viewport.
  EXPECT_EQ(static_cast<IMonitorBase*>(filter), static_cast<IMonitorBase*>(viewport));
  viewport->Attach();
  EXPECT_EQ(worker.attached, 1);
}

}  // namespace
