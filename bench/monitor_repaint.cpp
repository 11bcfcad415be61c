// monitor-repaint: repaints of a 960 x 540 monitor view on the offscreen platform at the default
// stretch mode, playing a motion-JPEG record file of the 500 different 1080p quality-85 frames of
// jpeg-visualize, a new frame each repaint: the frame drawer reads the frame through the record
// store's reader and decodes it into the back buffer, the view samples it by nearest pixel into
// its 32-bit picture and paints that. Against
//   ffmpeg -threads 1 -filter_threads 1 -i SAME.mjpeg -vf scale=960:540:flags=neighbor,format=bgra -f null -
// on the same 500 JPEGs back to back (each decoded, scaled by nearest pixel, ending in 32-bit
// pixels). Frames per second of each, best of three runs; the last picture shown is checked
// against libjpeg-turbo's decode of its frame scaled by the view's rule.
//   bench_monitor_repaint [frames]     (default 500)
#include "windows/CMonitorView.h"

#include "BenchPictures.h"
#include "BenchSupport.h"
#include "JpegFrames.h"
#include "JpegRecording.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kViewWidth = 960, kViewHeight = 540;

// The record file's frames as the view's source: the frame of the next second at every repaint.
class CFrameSource final : public IMonitorImageSourceBase {
 public:
  explicit CFrameSource(CPlayFileItemDrawBasic& drawer) : m_drawer(drawer) {}
  BOOL32 GetImage(platform::CImage* backBuffer) override {
    try {
      m_ok = m_drawer.PrepareImage(backBuffer, int(bench::kJpegRecordBegin + m_next), 0, m_monitor) && m_ok;
    } catch (...) {
      m_ok = false;
    }
    m_shown = m_next;
    m_next = (m_next + 1) % m_drawer.GetFrameCount();
    return 1;
  }
  void Draw(QPainter*) override {}
  void BeginFrame() override {}
  void EndFrame() override {}
  void Restart() { m_next = 0; }
  bool Ok() const { return m_ok; }
  int Shown() const { return m_shown; }

 private:
  CPlayFileItemDrawBasic& m_drawer;
  int m_next = 0, m_shown = -1;
  bool m_ok = true;
};

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 500;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  const bench::TempFolder temp("monitor-repaint");
  if (!temp) return 1;
  const bench::fs::path dir = temp.Path();
  const std::vector<bench::Bytes> frames = bench::MakeJpegFrames(count);
  if (frames.size() != std::size_t(count)) {
    std::fprintf(stderr, "monitor-repaint: could not make the input\n");
    return 1;
  }

  // The peer: the same JPEGs back to back.
  const bench::fs::path mjpeg = dir / "frames.mjpeg";
  {
    std::ofstream out(mjpeg, std::ios::binary);
    for (const bench::Bytes& frame : frames) out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
  }
  const double peerSeconds =
      bench::BestRun("ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -filter_threads 1 -i " +
                         bench::Quoted(mjpeg) + " -vf scale=960:540:flags=neighbor,format=bgra -f null -",
                     3);
  if (peerSeconds <= 0) {
    std::fprintf(stderr, "monitor-repaint: ffmpeg failed\n");
    return 1;
  }

  // Ours: the record file written by the record store's writer, read by its reader.
  const std::unique_ptr<CPlayFileItemDrawBasic> drawer = bench::JpegRecordDrawer("monitor-repaint", dir, frames);
  if (!drawer) return 1;
  boost::shared_ptr<CFrameSource> source(new CFrameSource(*drawer));
  CMonitorView view;
  if (!view.Create(nullptr)) return 1;
  QWidget* window = view.GetWindow();
  window->resize(kViewWidth, kViewHeight);
  window->show();
  view.SetImageSource(source);
  window->repaint();  // the first picture sizes the view's viewport
  QCoreApplication::processEvents();

  double ours = 1e30;
  for (int round = 0; round < 3; ++round) {
    source->Restart();
    const auto start = bench::Clock::now();
    for (int i = 0; i < count; ++i) window->repaint();
    ours = std::min(ours, bench::Seconds(start));
  }
  if (!source->Ok() || drawer->GetFetchCount() < 3 * count) {
    std::fprintf(stderr, "monitor-repaint: frames failed (%d fetches)\n", drawer->GetFetchCount());
    return 1;
  }

  // The last picture against libjpeg-turbo's decode of its frame, sampled as the view samples.
  {
    const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const bench::Bytes& jpeg = frames[std::size_t(source->Shown())];
    bench::Bytes decoded(std::size_t(bench::kJpegWidth) * bench::kJpegHeight * 3);
    tjhandle decompressor = tjInitDecompress();
    const bool ok = decompressor != nullptr &&
                    tjDecompress2(decompressor, jpeg.data(), static_cast<unsigned long>(jpeg.size()), decoded.data(),
                                  bench::kJpegWidth, 0, bench::kJpegHeight, TJPF_BGR, 0) == 0;
    if (decompressor) tjDestroy(decompressor);
    platform::CImage picture;
    bench::Bytes expected(std::size_t(kViewWidth) * kViewHeight * 3);
    if (!ok || shown.size() != QSize(kViewWidth, kViewHeight) || !picture.Create(kViewWidth, kViewHeight, 24))
      return bench::OutputDiffers("monitor-repaint", "no picture to check");
    for (int y = 0; y < kViewHeight; ++y)
      for (int x = 0; x < kViewWidth; ++x) {
        const QRgb p = shown.pixel(x, y);
        picture.SetPixel(x, y, platform::RGB(std::uint8_t(qRed(p)), std::uint8_t(qGreen(p)), std::uint8_t(qBlue(p))));
        const std::uint8_t* s = decoded.data() +
                                (std::size_t(y * bench::kJpegHeight / kViewHeight) * bench::kJpegWidth +
                                 std::size_t(x * bench::kJpegWidth / kViewWidth)) * 3;
        std::copy(s, s + 3, expected.data() + (std::size_t(y) * kViewWidth + std::size_t(x)) * 3);
      }
    const double psnr = bench::Psnr(picture, expected);
    if (psnr < bench::kMinimumPsnr)
      return bench::OutputDiffers("monitor-repaint", "last picture " + std::to_string(psnr) + " dB");
  }
  bench::PrintResult("monitor-repaint", double(count) / ours, double(count) / peerSeconds, "fps", 1);
  return 0;
}
