/*
 * Backs the model tests with shared set-up, offscreen drawing and recording doubles. Rendering
 * runs from a drawer through RenderPlacard into a picture, which InkOf reduces to a box and two
 * flags for a test to assert on. Clips, record files and the empty registry are placed under
 * Folder, so HOME must be set before any of them is used. The doubles log item pointers under a
 * mutex, so counts can be read while another thread adds to them.
 */
#include "ModelTestSupport.h"

#include "platform/com.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

// Debian's Qt is not built for the thread sanitizer: reports from inside its libraries only
// are left out. The model's own threads hand over only the project's data under its locks.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libQt6*\n"; }
#endif

namespace modeltest {

void RegisterServers() {
  // The static keeps the outcome of the single attempt, so a failed registration fails each later
  // caller too instead of being tried again.
  static const bool registered = [] {
    const fs::path out = KESTRA_OUT_DIR;
    return platform::ComRegisterModule(KESTRA_RECORDSTORE_MODULE) == S_OK &&
           platform::ComRegisterModule(out / "UiResources.so") == S_OK;
  }();
  ASSERT_TRUE(registered);
}

fs::path Folder(const std::string& name) {
  const fs::path dir = fs::path(std::getenv("HOME")) / name;
  fs::create_directories(dir);
  return dir;
}

void SaveArtifact(const QImage& image, const std::string& name) {
  const fs::path dir = KESTRA_ARTIFACTS_DIR;
  // With an error code a failed directory creation does not throw, and the result of save is
  // ignored: a missing artifact does not fail a test.
  std::error_code ec;
  fs::create_directories(dir, ec);
  image.save(QString::fromStdString((dir / (name + ".png")).string()));
}

const recordings::CVideoClip& JpegClip() {
  static const recordings::CVideoClip clip = recordings::MakeJpegClip(Folder("jpeg-clip"), 10, 320, 240);
  return clip;
}

fs::path WriteRecord(const std::string& name, const recordings::CRecording& recording) {
  const fs::path path = Folder("records") / name;
  fs::remove(path);  // the writer would add to an existing file
  EXPECT_EQ(recordings::WriteRecording(path, recording), S_OK) << name;
  return path;
}

fs::path WriteJpegRecord(const std::string& name, int version, std::optional<std::vector<recordings::Bytes>> frames) {
  const recordings::CVideoClip& clip = JpegClip();
  recordings::CRecording r = recordings::CRecording::Of(clip, u"JPEG", 0, version);
  // Replaces the picture list only; whatever else Of took from the clip stays.
  if (frames) r.video = *frames;
  return WriteRecord(name, r);
}

CEmptyClassRegistry::CEmptyClassRegistry() {
  // The variable must already be set, because a std::string cannot take a null pointer. The
  // destructor puts this value back.
  m_saved = std::getenv("KESTRA_COM_REGISTRY");
  const fs::path empty = Folder("empty-registry") / "classes.ini";
  // Opening for output creates the file or truncates one left by an earlier run, so the registry
  // exists and lists nothing.
  std::ofstream(empty).flush();
  setenv("KESTRA_COM_REGISTRY", empty.c_str(), 1);
}

CEmptyClassRegistry::~CEmptyClassRegistry() { setenv("KESTRA_COM_REGISTRY", m_saved.c_str(), 1); }

QImage RenderPlacard(IPlayDrawer& drawer, int width, int height, QColor fill) {
  CTestMonitor monitor(width, height);
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(fill);
  QPainter painter(&image);
  drawer.DrawPlacard(&painter, 0, 0, &monitor);
  // Painting has to end before the picture is handed to the caller.
  painter.end();
  return image;
}

CInk InkOf(const QImage& image) {
  CInk ink;
  // The edges start inverted so that the first bright pixel sets all four; right stays at -1 when
  // there is none.
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = row[x];
      const int r = qRed(p), g = qGreen(p), b = qBlue(p);
      if (r == 255 && g == 255 && b == 255) ink.anyPureWhite = true;
      // All three channels must pass, so the default fill (0, 128, 255) is not ink: its red is 0.
      if (r > 127 && g > 127 && b > 127) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
      // White on black, anti-aliased, gives greys only; the coloured fill shows where
      // nothing was painted.
      if (r != g || g != b) ink.allGrey = false;
    }
  }
  if (right >= 0) ink.box = QRect(QPoint(left, top), QPoint(right, bottom));
  return ink;
}

CRangesProbe::CRangesProbe(int camera) : camera(camera) {
  // Done before listening, so nothing this call announces enters the count.
  ranges.ResetCamera({camera});
  ranges.AddListener(this);
}

CRangesProbe::~CRangesProbe() { ranges.RemoveListener(this); }

std::optional<TimeSpan64> CRangesProbe::Span(std::int64_t begin, std::int64_t end) {
  // The ranges answer covered seconds; one camera shown, so a span [begin, end) shows as is.
  for (const TimeSpan64& span : ranges.GetRanges(begin, end)) {
    // Only the start is compared; the returned end may differ from the one asked for.
    if (span.start == begin) return span;
  }
  return std::nullopt;
}

void CDownloadStandIn::Request(IPlayFileItem* item) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_requests.push_back(item);
}

void CDownloadStandIn::Cancel(IPlayFileItem* item) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_cancels.push_back(item);
}

int CDownloadStandIn::Requests(IPlayFileItem* item) {
  std::lock_guard<std::mutex> hold(m_lock);
  return int(std::count(m_requests.begin(), m_requests.end(), item));
}

int CDownloadStandIn::Cancels(IPlayFileItem* item) {
  std::lock_guard<std::mutex> hold(m_lock);
  return int(std::count(m_cancels.begin(), m_cancels.end(), item));
}

void CParserStandIn::AddFile(IPlayFileItem* item) {
  {
    // The lock is dropped before onAdd and SetState run, since the mutex is not recursive and a
    // callback that came back to Added or RemoveItem would deadlock.
    std::lock_guard<std::mutex> hold(m_lock);
    m_added.push_back(item);
  }
  if (onAdd) onAdd(item);
  if (!m_running) item->SetState(IPlayFileItem::kBroken);
}

void CParserStandIn::RemoveItem(IPlayFileItem* item) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_removed.push_back(item);
}

int CParserStandIn::Added(IPlayFileItem* item) {
  std::lock_guard<std::mutex> hold(m_lock);
  return int(std::count(m_added.begin(), m_added.end(), item));
}

int CParserStandIn::Removed(IPlayFileItem* item) {
  std::lock_guard<std::mutex> hold(m_lock);
  return int(std::count(m_removed.begin(), m_removed.end(), item));
}

}  // namespace modeltest
