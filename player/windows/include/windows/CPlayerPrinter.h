// Printing of the monitors for the player window: the printer chosen at the window's creation
// (the system default printer, or a PDF file where no printer exists) and its settings, kept in
// memory until the program ends; the print dialog; one print job named "KestraView" per monitor
// with one page each: the camera name and the play clock's date and time above the monitor's
// current picture.
//
// PDF output takes one file per job: the first job writes the chosen file, job n (from 2 on)
// the same name with "-n" before the extension, so that no job overwrites another.
#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CPlayTime;
class IMonitorImageSourceBase;
class QPainter;
class QPrinter;
class QWidget;

class CPlayerPrinter {
 public:
  struct Job {
    IMonitorImageSourceBase* source = nullptr;  // the monitor's current image source
    std::wstring cameraName;
  };

  // The page as the printer reports it: its printable size in device pixels and millimetres and
  // its resolution in pixels per logical inch.
  struct PageMetrics {
    int width = 0, height = 0;
    int widthMM = 0, heightMM = 0;
    int dpiX = 0, dpiY = 0;
    friend bool operator==(const PageMetrics&, const PageMetrics&) = default;
  };

  // The margins (10 mm) and the tops of the two header lines and of the picture (5 mm after
  // the first line, 10 mm after the second), in device pixels.
  struct PageLayout {
    int left = 0, right = 0, top = 0, bottom = 0;
    int firstLine = 0, secondLine = 0, pictureTop = 0;
  };
  static PageLayout LayoutOf(const PageMetrics& page);

  // Where a picture of width x height pixels (taken at 96 dots per inch) is printed: at its own
  // size at the left margin below the header lines when it fits inside the margins, otherwise
  // scaled to the available width when it is relatively wider than the page, else to the
  // available height, and never beyond the available area, keeping its aspect ratio.
  static QRect PicturePlacement(const PageMetrics& page, int width, int height);

  // The two header lines: UI text 106074 with the camera name (the text as it stands when it
  // does not fit), and UI text 106092 with the system short date and " hh:mm:ss" of the local
  // time of seconds.
  static std::wstring FirstLine(const std::wstring& cameraName);
  static std::wstring SecondLine(std::int64_t seconds);

  // Takes the system default printer and its settings.
  CPlayerPrinter();
  ~CPlayerPrinter();
  CPlayerPrinter(const CPlayerPrinter&) = delete;
  CPlayerPrinter& operator=(const CPlayerPrinter&) = delete;

  // The print dialog (no selection, no page numbers) owned by parent; true when accepted, and
  // the printer then holds the choice.
  bool ShowDialog(QWidget* parent);
  // One print job per entry in order, each one page drawn by page on the printer's painter. A
  // job whose document or page cannot be started is skipped. The number of jobs printed.
  using PagePrinter = std::function<void(QPainter& painter, const Job& job)>;
  int PrintJobs(const std::vector<Job>& jobs, const PagePrinter& page);

  // One page on an active painter of a printer of those metrics: the source's picture at the
  // clock time with the header lines; a blank page when the source has no picture. The
  // source's frame is ended whatever happens; a failure while drawing leaves the page as far as
  // it got.
  static void PrintPage(QPainter& painter, const PageMetrics& page, IMonitorImageSourceBase* source,
                        const std::wstring& cameraName, CPlayTime* clock);
  static PageMetrics MetricsOf(const QPrinter& printer);
  // The PDF file proposed where no printer exists: KestraView.pdf in the documents folder when
  // that folder exists, else in the home folder.
  static QString DefaultPdfFile();

  // The printer and its settings as the dialog leaves them.
  QPrinter& Printer() { return *m_printer; }
  // Replaces the print dialog (tests: no window is shown): it may change the printer's settings
  // and answers whether to print.
  void SetDialogForTest(std::function<bool(QPrinter&)> dialog) { m_dialogForTest = std::move(dialog); }

 private:
  std::unique_ptr<QPrinter> m_printer;
  std::function<bool(QPrinter&)> m_dialogForTest;
};
