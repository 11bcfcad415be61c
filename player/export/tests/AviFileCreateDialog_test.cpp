// The export's save dialog, driven as a user would (QTest on the offscreen platform): the
// default extension, the folder of the chosen path, the check box, the overwrite question, the
// file-type text, and no dialog when the writer offers no codec.
#include "ExportJobSupport.h"
#include "export/CAviFileCreateDialog.h"
#include "widgets/CMessageBox.h"
#include "base/CResourceText.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace exporttest;

// Calls act with the first modal widget of type W once it is shown (within 5 s).
template <class W>
void WhenShown(std::function<void(W*)> act) {
  auto* timer = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, act] {
    W* widget = dynamic_cast<W*>(QApplication::activeModalWidget());
    if (!widget && clock->elapsed() < 5000) return;
    timer->stop();
    timer->deleteLater();
    delete clock;
    if (widget) act(widget);
  });
  timer->start(10);
}

// The dialog's OK, as the user presses it.
void Accept(QFileDialog* dialog) { QMetaObject::invokeMethod(dialog, "accept"); }

// Types a name into the dialog and confirms it.
void TypeAndAccept(CAviFileCreateDialog* dialog, const QString& name, bool tick = false) {
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  edit->setText(name);
  if (tick) QTest::mouseClick(dialog->GetCheckBox(), Qt::LeftButton, {}, QPoint(5, dialog->GetCheckBox()->height() / 2));
  Accept(dialog);
}

class AviDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterRecordStore();
    folder_ = Folder("dialog");
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  bool Show(const std::wstring& name, bool proposed) {
    return job_.ShowDialog(name, {}, 0, 100, L"Cam 1", W(folder_), proposed);
  }
  static std::wstring W(const fs::path& p) { return platform::Utf8ToWide(p.string()); }
  // The chosen path, as the export's first file shows it (an export of one small record).
  std::wstring ExportedPath() {
    RegisterRecordStore();
    static const recordings::CVideoClip clip = recordings::MakeJpegClip(Folder("clip"), 2, 32, 32);
    const fs::path rec = WriteJpegRecord(Folder("records") / "dialog.rec", clip.frames, 32, 32);
    log_ = CWriterLog();
    job_.SetExport({Entry(1000, 1001, rec)}, 0, 2000, L"");
    CCountingProgress progress;
    EXPECT_EQ(job_.Run(&progress, nullptr), 1);
    if (log_.starts.size() != 1) return L"";
    EXPECT_EQ(Probe(P(log_.starts[0].path)).frames, 2);
    return log_.starts[0].path;
  }
  static fs::path P(const std::wstring& w) { return fs::path(platform::WideToUtf8(w)); }
  fs::path folder_;
  CWriterLog log_;
  CAviFileCreater job_{LoggingFactory(log_)};
};

TEST_F(AviDialogTest, TypedNameGetsTheAviExtension) {
  struct Case {
    const char* typed;
    const char* chosen;
  } cases[] = {{"clip", "clip.avi"},         {"clip.mp4", "clip.mp4.avi"}, {"clip.AVI", "clip.AVI"},
               {"a.b", "a.b.avi"},           {"x.avi", "x.avi"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    WhenShown<CAviFileCreateDialog>([&](CAviFileCreateDialog* d) { TypeAndAccept(d, QString::fromUtf8(c.typed)); });
    ASSERT_TRUE(Show(L"proposed", false));
    EXPECT_EQ(job_.GetFolder(), W(folder_));
    EXPECT_NE(job_.GetFolder().back(), L'/');
    EXPECT_EQ(ExportedPath(), W(folder_ / c.chosen));
  }
}

TEST_F(AviDialogTest, CheckBoxStateComesBack) {
  struct Case {
    bool proposed, tick, expected;
  } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.proposed) + " " + std::to_string(c.tick));
    bool shownChecked = !c.proposed;
    WhenShown<CAviFileCreateDialog>([&](CAviFileCreateDialog* d) {
      shownChecked = d->GetCheckBox()->isChecked();
      TypeAndAccept(d, QStringLiteral("box.avi"), c.tick);
    });
    ASSERT_TRUE(Show(L"", c.proposed));
    EXPECT_EQ(shownChecked, c.proposed);
    EXPECT_EQ(job_.GetEmbedCaption(), c.expected);
  }
}

TEST_F(AviDialogTest, ShowsTheTextsAndTheFileType) {
  QString title, box, filter, suffix;
  bool nativeDialog = true, confirms = false;
  WhenShown<CAviFileCreateDialog>([&](CAviFileCreateDialog* d) {
    title = d->windowTitle();
    box = d->GetCheckBox()->text();
    filter = d->nameFilters().join('|');
    suffix = d->defaultSuffix();
    nativeDialog = !d->testOption(QFileDialog::DontUseNativeDialog);
    confirms = !d->testOption(QFileDialog::DontConfirmOverwrite);
    d->reject();
  });
  EXPECT_FALSE(Show(L"x", false));
  const auto text = [](int id) { return QString::fromStdWString(CResourceText::GetInstance()->GetText(id)); };
  EXPECT_EQ(title, text(106101));
  EXPECT_EQ(box, text(106108));
  EXPECT_FALSE(nativeDialog);
  EXPECT_TRUE(confirms);
  EXPECT_EQ(suffix, "avi");
  // One entry, made of the file-type text's description and pattern.
  EXPECT_EQ(filter.count('|'), 0);
  EXPECT_TRUE(filter.endsWith("(*.avi)")) << filter.toStdString();
}

// An existing file is confirmed first: "No" keeps the dialog open, "Yes" takes the file.
TEST_F(AviDialogTest, ExistingFileIsConfirmedFirst) {
  recordings::WriteFile(folder_ / "old.avi", {1, 2, 3});
  int questions = 0;
  WhenShown<CAviFileCreateDialog>([&](CAviFileCreateDialog* d) {
    WhenShown<QMessageBox>([&, d](QMessageBox* no) {
      ++questions;
      WhenShown<QMessageBox>([&](QMessageBox* yes) {
        ++questions;
        yes->button(QMessageBox::Yes)->click();
      });
      no->button(QMessageBox::No)->click();
      // Still open: confirm again and answer yes.
      EXPECT_TRUE(d->isVisible());
      QTimer::singleShot(0, d, [d] { Accept(d); });
    });
    TypeAndAccept(d, QStringLiteral("old.avi"));
  });
  ASSERT_TRUE(Show(L"", false));
  EXPECT_EQ(questions, 2);
  EXPECT_EQ(job_.GetFolder(), W(folder_));
}

TEST_F(AviDialogTest, CancelKeepsTheChoiceBefore) {
  job_.SetChoice(L"/earlier/choice.avi", 6, true);
  WhenShown<CAviFileCreateDialog>([](CAviFileCreateDialog* d) { d->reject(); });
  EXPECT_FALSE(Show(L"name", false));
  EXPECT_EQ(job_.GetFolder(), L"/earlier");
  EXPECT_TRUE(job_.GetEmbedCaption());
}

// A writer that offers no codec: the user is told in the player's message box (OK only), no
// file dialog is shown, and nothing is chosen.
TEST_F(AviDialogTest, NoCodecTellsTheUserAndShowsNoDialog) {
  log_.offerCodec = false;
  bool fileDialog = false, messageBox = false, okOnly = false;
  WhenShown<QDialog>([&](QDialog* d) {
    fileDialog = dynamic_cast<QFileDialog*>(d) != nullptr;
    auto* box = dynamic_cast<HWL::CMessageBox*>(d);
    messageBox = box != nullptr;
    if (!box) return d->reject();
    okOnly = box->Button(HWL::CMessageBox::IDOK) && !box->Button(HWL::CMessageBox::IDCANCEL) &&
             !box->Button(HWL::CMessageBox::IDYES);
    box->done(HWL::CMessageBox::IDOK);
  });
  EXPECT_FALSE(Show(L"name", true));
  EXPECT_TRUE(messageBox);
  EXPECT_FALSE(fileDialog);
  EXPECT_TRUE(okOnly);
  EXPECT_EQ(job_.GetFolder(), L"");
  EXPECT_FALSE(job_.GetEmbedCaption());
}

TEST(AviDialogFilter, FileTypeTextBecomesFilters) {
  EXPECT_EQ(CAviFileCreateDialog::ConvertFilterText(L"AVI (*.avi)\\0*.avi"), std::wstring(L"AVI (*.avi)\0*.avi", 17));
  EXPECT_EQ(CAviFileCreateDialog::ConvertFilterText(L"a\\1b\\\\0c\\"), std::wstring(L"a\\1b\\\0c\\", 8));
  struct Case {
    std::wstring filter;
    QStringList expected;
  } cases[] = {
      {std::wstring(L"AVI file (*.avi)\0*.avi\0\0\0\0", 26), {"AVI file (*.avi)"}},
      {std::wstring(L"Movies\0*.avi;*.AVI\0\0", 20), {"Movies (*.avi *.AVI)"}},
      {std::wstring(L"\0\0", 2), {}},
      {std::wstring(L"no pattern\0\0", 12), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CAviFileCreateDialog::NameFilters(c.filter), c.expected);
}

}  // namespace
