#include "windows/CPlayerPrinter.h"

#include "MonitorStretch.h"
#include "clock/PlayTime.h"
#include "ToolbarAbi/MonitorInterfaces.h"
#include "platform/clock.h"
#include "platform/image.h"
#include "base/CResourceText.h"
#include "base/UiTextFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <cwchar>

namespace {

constexpr int kFontFaceText = 105080;
constexpr int kFirstLineText = 106074;
constexpr int kSecondLineText = 106092;
constexpr int kMaxFaceLength = 31;
constexpr char kDocumentName[] = "KestraView";

// GDI's MulDiv: a * b / c rounded to the nearest integer.
int MulDiv(int a, int b, int c) {
  if (c == 0) return 0;
  const std::int64_t product = std::int64_t(a) * b;
  const std::int64_t half = (c > 0 ? c : -c) / 2;
  return int(product >= 0 ? (product + half) / c : (product - half) / c);
}

// Ends the source's frame however the page ends.
class CFrameScope {
 public:
  explicit CFrameScope(IMonitorImageSourceBase* source) : m_source(source) { m_source->BeginFrame(); }
  ~CFrameScope() { m_source->EndFrame(); }
  CFrameScope(const CFrameScope&) = delete;
  CFrameScope& operator=(const CFrameScope&) = delete;

 private:
  IMonitorImageSourceBase* m_source;
};

// Keeps the painter's font, pen and hints for the page's own drawing.
class CPainterScope {
 public:
  explicit CPainterScope(QPainter& painter) : m_painter(painter) { m_painter.save(); }
  ~CPainterScope() { m_painter.restore(); }
  CPainterScope(const CPainterScope&) = delete;
  CPainterScope& operator=(const CPainterScope&) = delete;

 private:
  QPainter& m_painter;
};

// The file of job n (0-based) of a PDF print: the chosen file, then "<name>-<n+1>.<ext>".
QString JobFile(const QString& chosen, int job) {
  if (job == 0 || chosen.isEmpty()) return chosen;
  const QFileInfo info(chosen);
  const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
  return info.dir().filePath(info.completeBaseName() + QString("-%1").arg(job + 1) + suffix);
}

}  // namespace

CPlayerPrinter::PageLayout CPlayerPrinter::LayoutOf(const PageMetrics& page) {
  PageLayout layout;
  if (page.widthMM <= 0 || page.heightMM <= 0) return layout;
  layout.left = layout.right = page.width * 10 / page.widthMM;
  layout.top = layout.bottom = page.height * 10 / page.heightMM;
  layout.firstLine = layout.top;
  layout.secondLine = layout.firstLine + page.height * 5 / page.heightMM;
  layout.pictureTop = layout.secondLine + page.height * 10 / page.heightMM;
  return layout;
}

QRect CPlayerPrinter::PicturePlacement(const PageMetrics& page, int width, int height) {
  const PageLayout layout = LayoutOf(page);
  const std::int64_t w = std::int64_t(width) * page.dpiX / 96;
  const std::int64_t h = std::int64_t(height) * page.dpiY / 96;
  const std::int64_t availableW = std::max(0, page.width - layout.right - layout.left);
  const std::int64_t availableH = std::max(0, page.height - layout.bottom - layout.pictureTop);
  if (w <= 0 || h <= 0) return QRect(layout.left, layout.pictureTop, 0, 0);
  std::int64_t outW = w, outH = h;
  if (w > availableW || h > availableH) {
    // The branch of a picture relatively wider than the page, then held to the available area
    // (a picture whose aspect ratio lies between the page's and the area's would overhang).
    if (std::int64_t(page.width) * h < std::int64_t(page.height) * w) {
      outW = availableW;
      outH = availableW * h / w;
    } else {
      outH = availableH;
      outW = availableH * w / h;
    }
    if (outH > availableH) {
      outH = availableH;
      outW = availableH * w / h;
    }
    if (outW > availableW) {
      outW = availableW;
      outH = availableW * h / w;
    }
  }
  return QRect(layout.left, layout.pictureTop, int(outW), int(outH));
}

std::wstring CPlayerPrinter::FirstLine(const std::wstring& cameraName) {
  const std::wstring format = CResourceText::GetInstance()->LoadText(kFirstLineText);
  return shell::FormatUiText(format, {cameraName}).value_or(format);
}

std::wstring CPlayerPrinter::SecondLine(std::int64_t seconds) {
  std::tm fields{};
  if (!platform::LocalTime64(seconds, &fields)) return CResourceText::GetInstance()->LoadText(kSecondLineText);
  CResourceText* texts = CResourceText::GetInstance();
  wchar_t time[32];
  std::swprintf(time, std::size(time), L" %02d:%02d:%02d", fields.tm_hour, fields.tm_min, fields.tm_sec);
  return texts->LoadText(kSecondLineText) +
         texts->FormatDateText(-1, fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday) + time;
}

CPlayerPrinter::PageMetrics CPlayerPrinter::MetricsOf(const QPrinter& printer) {
  PageMetrics page;
  page.width = printer.width();
  page.height = printer.height();
  page.widthMM = printer.widthMM();
  page.heightMM = printer.heightMM();
  page.dpiX = printer.logicalDpiX();
  page.dpiY = printer.logicalDpiY();
  return page;
}

QString CPlayerPrinter::DefaultPdfFile() {
  // The documents folder is named whether or not it exists; the file must go into one that does.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QDir folder(!documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath());
  return folder.filePath("KestraView.pdf");
}

CPlayerPrinter::CPlayerPrinter() {
  const QPrinterInfo system = QPrinterInfo::defaultPrinter();
  if (system.isNull()) {
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_printer->setOutputFormat(QPrinter::PdfFormat);
    m_printer->setOutputFileName(DefaultPdfFile());
  } else {
    m_printer = std::make_unique<QPrinter>(system, QPrinter::HighResolution);
  }
  // The page in pixels is the printable area (no margins of our own: the page's own are drawn).
  m_printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

CPlayerPrinter::~CPlayerPrinter() = default;

bool CPlayerPrinter::ShowDialog(QWidget* parent) {
  if (m_dialogForTest) return m_dialogForTest(*m_printer);
  QPrintDialog dialog(m_printer.get(), parent);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  // The dialog writes its choice into the printer only when accepted.
  return dialog.exec() == QDialog::Accepted;
}

int CPlayerPrinter::PrintJobs(const std::vector<Job>& jobs, const PagePrinter& page) {
  QPrinter& printer = *m_printer;
  const bool pdf = printer.outputFormat() == QPrinter::PdfFormat;
  const QString chosen = printer.outputFileName();
  printer.setDocName(kDocumentName);
  int printed = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (pdf) printer.setOutputFileName(JobFile(chosen, int(i)));
    QPainter painter;
    // begin starts the document and its page; a printer or file that cannot be written starts
    // nothing, and the next monitor's job follows.
    if (!painter.begin(&printer)) continue;
    if (page) page(painter, jobs[i]);
    if (painter.end()) ++printed;
  }
  if (pdf) printer.setOutputFileName(chosen);
  return printed;
}

void CPlayerPrinter::PrintPage(QPainter& painter, const PageMetrics& page, IMonitorImageSourceBase* source,
                               const std::wstring& cameraName, CPlayTime* clock) {
  if (source == nullptr) return;
  try {
    CFrameScope frame(source);
    platform::CImage picture;
    source->GetImage(&picture);
    // A placeholder (no data, limit, broken file) gives no picture: the page stays blank.
    if (picture.IsNull()) return;

    CPainterScope keep(painter);
    const std::wstring face = CResourceText::GetInstance()->LoadText(kFontFaceText).substr(0, kMaxFaceLength);
    QFont font(QString::fromStdWString(face));
    font.setPixelSize(std::max(1, MulDiv(10, page.dpiY, 72)));
    font.setWeight(QFont::Normal);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font, painter.device());
    const PageLayout layout = LayoutOf(page);
    const std::int64_t seconds = clock != nullptr ? std::int64_t(clock->GetTime().seconds) : 0;
    // A line is placed by the top of its text cell, as the page's coordinates name it.
    painter.drawText(QPoint(layout.left, layout.firstLine + metrics.ascent()),
                     QString::fromStdWString(FirstLine(cameraName)));
    painter.drawText(QPoint(layout.left, layout.secondLine + metrics.ascent()),
                     QString::fromStdWString(SecondLine(seconds)));

    const QRect target = PicturePlacement(page, picture.GetWidth(), picture.GetHeight());
    // Fast stretching: nearest pixel, no smoothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, monitorstretch::ToQImage(picture));
  } catch (...) {
  }
}
