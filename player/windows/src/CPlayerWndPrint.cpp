// The player window's printing: the print dialog, then one job per monitor with the picture
// its view shows at the clock time.
#include "windows/CMonitorView.h"
#include "windows/CPlayerWnd.h"

#include <vector>

void CPlayerWnd::OnPrint() {
  // The monitors are read after the dialog: its event loop may have handled a camera
  // selection that replaced their image sources.
  if (!m_printer->ShowDialog(parentWidget())) return;
  Lock hold(m_playerLock);
  std::vector<CPlayerPrinter::Job> jobs;
  for (const auto& [index, entry] : m_monitors)
    jobs.push_back({entry.view ? entry.view->GetImageSource() : nullptr, entry.name});
  m_printer->PrintJobs(jobs, [this](QPainter& dc, const CPlayerPrinter::Job& job) {
    PrintPage(dc, job.source, job.cameraName);
  });
}

void CPlayerWnd::PrintPage(QPainter& dc, IMonitorImageSourceBase* source, const std::wstring& cameraName) {
  CPlayerPrinter::PrintPage(dc, CPlayerPrinter::MetricsOf(m_printer->Printer()), source, cameraName, &m_clock);
}
