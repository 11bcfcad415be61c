// The export job in the progress window, as the record selector runs it: the window ends with
// 1 after a complete export, 3 after a writer failure, and 2 when the user cancels, each time
// only after the job returned, with the job's texts and files as they should be.
#include "ExportJobSupport.h"
#include "widgets/CProgressWnd.h"
#include "base/CResourceText.h"

#include <QMetaObject>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace exporttest;

constexpr std::int64_t kBase = 1704081600;

std::wstring T(int id) { return CResourceText::GetInstance()->GetText(id); }

TEST(AviExportProgress, WindowEndsAsTheJobDid) {
  RegisterRecordStore();
  const recordings::CVideoClip clip = recordings::MakeJpegClip(Folder("clip"), 30, 64, 48);
  const fs::path rec = WriteJpegRecord(Folder("records") / "progress.rec", clip.frames, 64, 48);
  struct Case {
    const char* name;
    int failAt;   // the writer fails (101) at this frame
    int cancelAt; // the user presses Escape at this frame
    int window, run;
  } cases[] = {
      {"complete", -1, -1, 1, 1},
      {"writer failure", 10, -1, 3, 0},
      {"cancelled", -1, 10, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = Folder("progress-out");
    fs::remove_all(out);
    fs::create_directories(out);
    CWriterLog log;
    log.failAt = c.failAt;
    log.failId = 101;
    CProgressWnd window;
    std::atomic<bool> returned{false};
    std::atomic<platform::CEvent*> cancelEvent{nullptr};
    // Escape reaches the window on the UI thread; the frame waits until the window has
    // signalled the cancel event, so the job sees it right after this frame.
    log.onFrame = [&](int number) {
      if (number != c.cancelAt) return;
      QMetaObject::invokeMethod(&window, "reject", Qt::QueuedConnection);
      platform::WaitForSingleObject(cancelEvent.load(), 5000);
    };
    struct CJob : CAviFileCreater {
      using CAviFileCreater::CAviFileCreater;
      std::atomic<bool>* returned = nullptr;
      std::atomic<platform::CEvent*>* cancelEvent = nullptr;
      int result = -1;
      int Run(IProgressCtrl* control, platform::CEvent* cancel) override {
        *cancelEvent = cancel;
        result = CAviFileCreater::Run(control, cancel);
        *returned = true;
        return result;
      }
    } job(LoggingFactory(log));
    job.returned = &returned;
    job.cancelEvent = &cancelEvent;
    job.SetExport({Entry(kBase, kBase + 30, rec)}, kBase, kBase + 30, L"Cam 1");
    job.SetChoice(platform::Utf8ToWide((out / "export.avi").string()), 6, false);
    window.SetCancelVisible(true);
    ASSERT_TRUE(window.Initialize(&job, T(105080), T(105003), T(105007)));
    window.SetText(T(106109));
    EXPECT_EQ(window.DoModal(nullptr), c.window);
    EXPECT_TRUE(returned);
    EXPECT_EQ(job.result, c.run);
    if (c.window == 1) {
      EXPECT_EQ(Probe(out / "export.avi").frames, 30);
      EXPECT_LE(window.Bar()->maximum(), 32767);
    } else {
      EXPECT_FALSE(fs::exists(out / "export.avi"));
    }
    EXPECT_EQ(job.GetErrorText(), c.window == 3 ? T(106114) : L"");
    if (c.window == 2) {
      EXPECT_EQ(job.GetResultText(), T(106111));
    }
  }
}

}  // namespace
