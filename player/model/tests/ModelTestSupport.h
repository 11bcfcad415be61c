// Shared by the model's tests: the servers registered in the test's own class registry (the
// record store and the UI resource server with the project's Japanese pack), a monitor view
// over a real (never shown) window, placard renderings and their ink, stand-ins of the
// download queue, the parse queue and the request queue, and downloaded ranges that count
// their notifications.
#pragma once

#include "clock/DownloadedRanges.h"
#include "ToolbarAbi/MonitorInterfaces.h"
#include "model/CPlayFileMpeg4Parser.h"
#include "model/IFileListRequeustQueue.h"
#include "model/IPlayDrawer.h"
#include "model/IPlayFileDownload.h"
#include "model/IPlayFileItem.h"
#include "recordings/Recordings.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace modeltest {

namespace fs = std::filesystem;

// Registers RecordStore and UiResources of the run-time tree (once per process).
void RegisterServers();

// A folder of the test's own under its home.
fs::path Folder(const std::string& name);
// build/test-artifacts/<name>.png, for a person to look at.
void SaveArtifact(const QImage& image, const std::string& name);

// ffmpeg's testsrc2 as 10 JPEG pictures of 320 x 240, made once per process.
const recordings::CVideoClip& JpegClip();
// A record file of the test's own folder, written through the record store's writer.
fs::path WriteRecord(const std::string& name, const recordings::CRecording& recording);
// A motion-JPEG record file of the frames (the clip's pictures when none are given).
fs::path WriteJpegRecord(const std::string& name, int version = 340,
                         std::optional<std::vector<recordings::Bytes>> frames = std::nullopt);

// The process's class registry replaced by an empty one for a scope: no class can be made.
class CEmptyClassRegistry {
 public:
  CEmptyClassRegistry();
  ~CEmptyClassRegistry();
  CEmptyClassRegistry(const CEmptyClassRegistry&) = delete;
  CEmptyClassRegistry& operator=(const CEmptyClassRegistry&) = delete;

 private:
  std::string m_saved;
};

// A monitor view whose window is a QWidget of the given client size.
class CTestMonitor final : public IExternalMonitor {
 public:
  CTestMonitor(int width, int height) { m_window.resize(width, height); }
  QWidget* GetWindow() override { return &m_window; }
  void SetMouseListener(IMonitorMouseListener*) override {}
  void SetViewport(IMonitorViewport*) override {}
  IMonitorViewport* GetViewport() override { return nullptr; }
  void AddImageFilter(IMonitorImageFilter*) override {}
  void RemoveImageFilter(IMonitorImageFilter*) override {}
  void AddTimerListener(IMonitorTimerListener*) override {}
  void RemoveTimerListener(IMonitorTimerListener*) override {}
  void AddWndListener(IMonitorWndListener*) override {}
  void RemoveWndListener(IMonitorWndListener*) override {}
  platform::POINT* DeviceToImage(platform::POINT* out, int, int) override { return out; }
  IMonitorImageSourceBase* GetImageSource() override { return nullptr; }

 private:
  QWidget m_window;
};

// Whether the drawer is a Drawer.
template <class Drawer>
bool Is(const boost::shared_ptr<IPlayDrawer>& drawer) {
  return dynamic_cast<Drawer*>(drawer.get()) != nullptr;
}

// DrawPlacard of a drawer into a picture of the window's size, first filled with fill (so
// that what the placard leaves unpainted shows).
QImage RenderPlacard(IPlayDrawer& drawer, int width, int height, QColor fill = QColor(0, 128, 255));

// The box of the pixels brighter than mid-grey, whether every pixel is a grey (black, white
// or an anti-aliased step between), and whether some pixel is pure white.
struct CInk {
  QRect box;  // empty when there is none
  bool allGrey = true;
  bool anyPureWhite = false;
};
CInk InkOf(const QImage& image);

// Downloaded ranges showing one camera, counting the notifications of AddRange.
class CRangesProbe : public CDownloadedRanges::IDownloadedRangesListener {
 public:
  explicit CRangesProbe(int camera = 1);
  ~CRangesProbe() override;
  void OnDownloadedRangesChanged() override { ++notifications; }
  // The span stored under begin, when there is one.
  std::optional<TimeSpan64> Span(std::int64_t begin, std::int64_t end);

  CDownloadedRanges ranges;
  std::atomic<int> notifications{0};
  int camera;
};

// The download queue as items see it: records each request and cancel.
class CDownloadStandIn : public IPlayFileDownload {
 public:
  void Request(IPlayFileItem* item) override;
  IPlayFileItem* PopNext(platform::HANDLE) override { return nullptr; }
  void Finished(IPlayFileItem*) override {}
  void Cancel(IPlayFileItem* item) override;
  int Requests(IPlayFileItem* item);
  int Cancels(IPlayFileItem* item);

 private:
  std::mutex m_lock;
  std::vector<IPlayFileItem*> m_requests;
  std::vector<IPlayFileItem*> m_cancels;
};

// The parse queue as items see it; when not running, an added item is turned broken from
// within, as a stopped parser does.
class CParserStandIn : public CPlayFileMpeg4Parser {
 public:
  explicit CParserStandIn(bool running = true) : m_running(running) {}
  void AddFile(IPlayFileItem* item) override;
  void RemoveItem(IPlayFileItem* item) override;
  int Added(IPlayFileItem* item);
  int Removed(IPlayFileItem* item);

  // Runs inside AddFile, with the item's lock held.
  std::function<void(IPlayFileItem*)> onAdd;

 private:
  bool m_running;
  std::mutex m_lock;
  std::vector<IPlayFileItem*> m_added;
  std::vector<IPlayFileItem*> m_removed;
};

class CQueueStandIn : public IFileListRequeustQueue {
 public:
  void Wake() override { ++wakes; }
  bool PopRequest(Request&) override { return false; }
  void RemoveRequest(const Request&) override {}
  void OnRequestFailed(int) override {}
  std::atomic<int> wakes{0};
};

}  // namespace modeltest
