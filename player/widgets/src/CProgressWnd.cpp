/*
 * Runs one job on a worker thread behind a modal window with a bar, a text and a Cancel button.
 * Initialize creates the events and the thread, which waits until the first show signals m_start.
 * The job reports through SetRange, SetPos and SetText, which post messages instead of touching
 * widgets; OnMessage applies them. RunJob posts the outcome, and OnCommand closes the window with
 * it. Initialize has to come before DoModal, and the worker object has to live until the thread is
 * joined.
 */
#include "widgets/CProgressWnd.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

#include "platform/com/runtime.h"
#include "widgets/CGdiplusBtn.h"

namespace {

// The window's private messages (the bar's and the commands of the job's end).
constexpr unsigned kCommand = 0x0111;                        // wParam: 1 done, 3 failed
constexpr unsigned kSetRange = platform::ui::WM_USER + 1;    // wParam min, lParam max
constexpr unsigned kSetPos = platform::ui::WM_USER + 2;      // wParam position
constexpr unsigned kRepaintText = platform::ui::WM_USER + 3;
constexpr unsigned kSetDivisor = platform::ui::WM_USER + 4;  // wParam: positions are divided by it

const QColor kBackground(48, 48, 48);
const QColor kBorder(143, 143, 136);

}  // namespace

IProgressCtrl::~IProgressCtrl() = default;
CProgressWnd::IWorker::~IWorker() = default;

CProgressWnd::CProgressWnd()
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint),
      m_messages([this](const platform::ui::Message& m) { OnMessage(m); }) {
  m_handle = m_messages.Handle();
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(372, 119);  // 248 x 73 dialog units of an 8-point dialog font
  m_bar = new QProgressBar(this);
  m_bar->setTextVisible(false);
  m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: black; border: none; }"
                                      "QProgressBar::chunk { background: rgb(148, 219, 27); }"));
  m_bar->setRange(0, 1);
  m_bar->setValue(0);
  m_textRect = QRect(QPoint(10, 10), QPoint(width() - 20, 40));
}

// Joins before the members go, because the thread uses the events, the lock and the message
// handle.
CProgressWnd::~CProgressWnd() { StopThread(); }

void CProgressWnd::SetCancelVisible(bool visible) {
  m_cancelVisible = visible;
  if (m_cancelButton) m_cancelButton->setVisible(visible);
}

bool CProgressWnd::Initialize(IWorker* worker, const std::wstring& fontFamily,
                              const std::wstring& cancelCaption, const std::wstring& cancelLayout) {
  m_fontFamily = QString::fromStdWString(fontFamily);
  m_cancelCaption = QString::fromStdWString(cancelCaption);
  m_cancelLayout = QString::fromStdWString(cancelLayout);
  m_worker = worker;
  m_start = platform::CreateEvent(false, false);
  // Manual reset, like m_cancel: the job may wait on m_cancel first and RunJob then tests it
  // again, so one wait must not clear it.
  m_stop = platform::CreateEvent(true, false);
  m_cancel = platform::CreateEvent(true, false);
  m_finished = platform::CreateEvent(false, false);
  if (!m_start || !m_stop || !m_cancel || !m_finished) return false;
  m_thread = platform::CThread::Begin(&CProgressWnd::ThreadProc, this);
  return m_thread != nullptr;
}

unsigned CProgressWnd::ThreadProc(void* self) {
  auto* window = static_cast<CProgressWnd*>(self);
  platform::CWaitable* const events[] = {window->m_start.get(), window->m_stop.get()};
  // Index 0 is m_start. Either way the thread then ends, so an initialized window runs its job at
  // most once.
  if (platform::WaitForMultipleObjects(2, events, false, platform::INFINITE) == platform::WAIT_OBJECT_0)
    window->RunJob();
  return 0;
}

void CProgressWnd::RunJob() {
  CoInitialize(nullptr);
  m_finished->Reset();
  int result = kFailed;
  try {
    result = m_worker->Run(this, m_cancel.get());
  } catch (...) {
    result = kFailed;  // a job that throws has failed
  }
  // Set as soon as the job has returned, whatever its result, because OnCommand may be blocked on
  // it.
  m_finished->Set();
  // Any result other than kDone counts as failed: 0 and 7 both post kFailed. After a cancel a
  // failure is not posted, since OnCommand already closes the window as cancelled.
  if (result == kDone)
    m_handle.Post(kCommand, kDone);
  else if (platform::WaitForSingleObject(m_cancel.get(), 0) != platform::WAIT_OBJECT_0)
    m_handle.Post(kCommand, kFailed);
  CoUninitialize();
}

void CProgressWnd::StopThread() {
  if (!m_thread) return;
  // This only wakes a thread that has not started its job. A running job is given m_cancel alone,
  // so Join waits until it returns by itself.
  m_stop->Set();
  m_thread->Join();
  m_thread.reset();
}

int CProgressWnd::DoModal(QWidget* parent) {
  if (parent != nullptr) setParent(parent, windowFlags());
  // Centred on the owner, or on the work area when it is absent, hidden or minimised.
  const bool ownerShown = parent != nullptr && parent->isVisible() && !parent->isMinimized();
  QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  const QRect around = ownerShown ? parent->window()->frameGeometry()
                                  : (screen != nullptr ? screen->availableGeometry() : QRect());
  QRect box(QPoint(0, 0), size());
  box.moveCenter(around.center());
  move(box.topLeft());

  m_cancelButton = std::make_unique<CGdiplusBtn>(CGdiplusBtn::BMPBTN_AUTOSIZE, this);
  m_cancelButton->SetImages(QStringLiteral("PNG"), 14000, 14001, 14003, 14002);
  m_cancelButton->SetShapeRegion(qRgb(48, 48, 48), kBackground);
  m_cancelButton->SetCaptionFromSpec(m_cancelCaption, m_fontFamily, m_cancelLayout);
  m_cancelButton->SetCaptionColors(qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(255, 255, 255),
                                   qRgb(160, 160, 160));
  connect(m_cancelButton.get(), &QAbstractButton::clicked, this, [this] { OnCommand(kCancelled); });
  // Read after the images are set, because the button takes its size from them.
  const QSize button = m_cancelButton->size();
  m_cancelButton->move(width() - button.width() - 10, height() - button.height() - 10);
  m_cancelButton->show();
  m_cancelButton->setVisible(m_cancelVisible);
  m_bar->setGeometry(10, 44, width() - 20, 14);
  m_bar->setRange(0, 1);
  m_divisor = 1;
  setModal(true);
  return exec();
}

void CProgressWnd::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The job starts with the first show, not in Initialize, so a window that is never shown never
  // runs it. Later shows find the flag cleared and start nothing.
  if (m_firstActivation && m_worker != nullptr && m_start) m_start->Set();
  m_firstActivation = false;
}

void CProgressWnd::SetRange(unsigned minimum, unsigned maximum) {
  // Scales the maximum down to at most 65535 by powers of ten: 1000000 needs a divisor of 100 and
  // becomes 10000, and position 500000 later becomes 5000.
  unsigned divisor = 1;
  while (maximum / divisor > 65535u) divisor *= 10;
  m_handle.Post(kSetRange, minimum / divisor, static_cast<std::intptr_t>(maximum / divisor));
  // The divisor travels as a message too, so m_divisor is not written from the job's thread, and
  // positions the job posts afterwards are divided by the new value.
  m_handle.Post(kSetDivisor, divisor);
}

void CProgressWnd::SetPos(unsigned position) { m_handle.Post(kSetPos, position); }

void CProgressWnd::SetText(const std::wstring& text) {
  {
    std::lock_guard<std::mutex> hold(m_textLock);
    // A text that differs only in case is dropped, neither stored nor repainted.
    if (QString::fromStdWString(text).compare(QString::fromStdWString(m_text), Qt::CaseInsensitive) == 0)
      return;
    m_text = text;
  }
  // Posted after the lock is released, as paintEvent takes the same lock to read the text.
  m_handle.Post(kRepaintText);
}

void CProgressWnd::OnMessage(const platform::ui::Message& message) {
  switch (message.number) {
    case kCommand: OnCommand(static_cast<int>(message.wParam)); break;
    case kSetRange:
      m_bar->setRange(static_cast<int>(message.wParam), static_cast<int>(message.lParam));
      break;
    case kSetDivisor: m_divisor = static_cast<unsigned>(message.wParam); break;
    case kSetPos: m_bar->setValue(static_cast<int>(message.wParam / m_divisor)); break;
    case kRepaintText: update(m_textRect); break;
    default: break;
  }
}

void CProgressWnd::OnCommand(int id) {
  if (id == kCancelled) {
    // Signalled before the wait below, or the job would not learn that it should stop. The wait is
    // skipped when no job was started, because m_finished would then never be set. It blocks the
    // window's thread, so a job must not wait for that thread before returning.
    if (m_cancel) m_cancel->Set();
    // The job ends first; one that never looks at the event keeps the window until it returns.
    if (m_thread && m_worker != nullptr && !m_firstActivation)
      platform::WaitForSingleObject(m_finished.get(), platform::INFINITE);
    done(kCancelled);
    return;
  }
  if (id == kDone || id == kFailed) done(id);
}

void CProgressWnd::reject() { OnCommand(kCancelled); }

void CProgressWnd::paintEvent(QPaintEvent*) {
  ++m_paintCount;
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  painter.setPen(kBorder);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  QFont font(m_fontFamily);
  font.setPointSizeF(12);
  painter.setFont(font);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(Qt::white);
  std::wstring text;
  {
    // Copies the text so that the lock is not held while drawing.
    std::lock_guard<std::mutex> hold(m_textLock);
    text = m_text;
  }
  painter.drawText(QRectF(10, 10, width(), height()), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdWString(text));
}

void CProgressWnd::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  m_textRect.setRight(width() - 20);
}

void CProgressWnd::mousePressEvent(QMouseEvent* event) {
  // Dragged from any point.
  m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
  QDialog::mousePressEvent(event);
}

void CProgressWnd::mouseMoveEvent(QMouseEvent* event) {
  // Keeps the grabbed point under the mouse: a frame at 100,100 pressed at 130,115 stores 30,15,
  // and moving to 200,200 puts the frame at 170,185.
  if ((event->buttons() & Qt::LeftButton) != 0) move(event->globalPosition().toPoint() - m_dragOffset);
  QDialog::mouseMoveEvent(event);
}
