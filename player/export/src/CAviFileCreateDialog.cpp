/*
 * Asks the user for the output path, the file type and whether to burn in the caption, and stores
 * the answers in the export job. ShowDialog hands the record files and time range to the job, asks
 * a writer whether MJPEG is available, turns the resource's filter text into Qt name filters and
 * runs the dialog modally. The filter text travels as pairs of NUL-terminated strings, and a
 * filter's position in the dialog is also its position in the codec list. Only an accepted dialog
 * reaches SetChoice.
 */
#include "export/CAviFileCreateDialog.h"

#include "CAviFileCreaterImpl.h"
#include "widgets/CMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>

namespace {

constexpr int kTextTitle = 106101;
constexpr int kTextFileTypes = 106103;
constexpr int kTextEmbedCaption = 106108;
constexpr int kTextNoCodec = 106117;

QString ToQString(const std::wstring& text) { return QString::fromWCharArray(text.data(), qsizetype(text.size())); }

}  // namespace

CAviFileCreateDialog::CAviFileCreateDialog(const std::wstring& fileName, const QStringList& nameFilters,
                                           bool embedCaption, QWidget* parent)
    : QFileDialog(parent), m_embedCaption(embedCaption) {
  // OnInitDone needs the widget layout and accept() the line edit of Qt's own dialog; a native
  // dialog offers neither.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setDefaultSuffix(QStringLiteral("avi"));
  setNameFilters(nameFilters);
  if (!fileName.empty()) selectFile(ToQString(fileName));
  OnInitDone();
}

void CAviFileCreateDialog::OnInitDone() {
  m_checkBox = new QCheckBox(ToQString(AviExportText(kTextEmbedCaption)), this);
  m_checkBox->setObjectName(QStringLiteral("embedCaption"));
  m_checkBox->setFont(QApplication::font("QMessageBox"));
  m_checkBox->setChecked(m_embedCaption);
  // Keeps the member in step with the box, so the state can still be read once exec() has
  // returned.
  QObject::connect(m_checkBox, &QCheckBox::toggled, this, [this](bool checked) { m_embedCaption = checked; });
  // Below the dialog's own controls, at its left edge.
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(m_checkBox, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignLeft);
}

// Completes the name before the base class runs, so its overwrite question and selectedFiles() use
// the final name. The default suffix does not cover a name that already has another one:
// "clip.mp4" becomes "clip.mp4.avi" here. A name ending in a slash means a folder and stays as it
// is.
void CAviFileCreateDialog::accept() {
  if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    const QString name = edit->text().trimmed();
    if (!name.isEmpty() && !name.endsWith(QStringLiteral(".avi"), Qt::CaseInsensitive) && !name.endsWith('/'))
      edit->setText(name + QStringLiteral(".avi"));
  }
  QFileDialog::accept();
}

// The resource text spells a NUL as a backslash followed by the digit 0; each such pair becomes
// one real NUL. A backslash before any other character, or at the very end, is kept.
std::wstring CAviFileCreateDialog::ConvertFilterText(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\\' && i + 1 < text.size() && text[i + 1] == L'0') {
      out += L'\0';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Takes description and pattern in turn: "AVI", NUL, "*.avi;*.mjpg", NUL, NUL gives the one entry
// "AVI (*.avi *.mjpg)". A description that already ends in a parenthesis is used alone.
QStringList CAviFileCreateDialog::NameFilters(const std::wstring& filter) {
  std::vector<std::wstring> parts;
  std::size_t at = 0;
  while (at < filter.size()) {
    const std::size_t nul = filter.find(L'\0', at);
    const std::size_t stop = nul == std::wstring::npos ? filter.size() : nul;
    if (stop == at) break;  // the double NUL ends the list
    parts.push_back(filter.substr(at, stop - at));
    at = stop + 1;
  }
  QStringList filters;
  // The step of two with i + 1 in the condition drops a last description that has no pattern.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = ToQString(parts[i]), pattern = ToQString(parts[i + 1]).replace(';', ' ');
    // Qt reads the patterns from the last parentheses of the entry.
    filters << (description.trimmed().endsWith(')') ? description : description + " (" + pattern + ")");
  }
  return filters;
}

bool CAviFileCreater::ShowDialog(const std::wstring& fileName, const std::vector<RecordFileEntry>& files,
                                 std::int64_t begin, std::int64_t end, const std::wstring& cameraName,
                                 const std::wstring& folder, bool embedCaption) {
  const std::wstring fileTypes = CAviFileCreateDialog::ConvertFilterText(AviExportText(kTextFileTypes));
  SetExport(files, begin, end, cameraName);

  std::wstring filter;
  std::vector<int> codecs;
  const std::unique_ptr<CAviFileWrapper> writer = m_impl->MakeWriter();
  if (writer && writer->IsEnableCodec(CAviFileWrapper::CODEC_TYPE_MJPEG)) {
    // The added NULs close the list even when the resource text brings none of its own;
    // NameFilters stops at the first empty part.
    filter = fileTypes + std::wstring(2, L'\0');
    codecs.push_back(CAviFileWrapper::CODEC_TYPE_MJPEG);
  }
  filter += std::wstring(2, L'\0');
  QWidget* owner = QApplication::activeWindow();
  if (codecs.empty()) {
    // Nothing could be written: say so instead of offering an empty list.
    ShowMessageBox(owner, ToQString(AviExportText(kTextNoCodec)), ToQString(AviExportText(kTextTitle)), 0);
    return false;
  }

  CAviFileCreateDialog dialog(fileName, CAviFileCreateDialog::NameFilters(filter), embedCaption, owner);
  dialog.setWindowTitle(ToQString(AviExportText(kTextTitle)));
  if (!folder.empty()) dialog.setDirectory(ToQString(folder));
  if (!fileName.empty()) dialog.selectFile(ToQString(fileName));
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  // An unknown filter gives -1 and falls back to codec 0, which exists because an empty codec list
  // has returned above.
  const qsizetype entry = dialog.nameFilters().indexOf(dialog.selectedNameFilter());
  const int codec = codecs[entry >= 0 && std::size_t(entry) < codecs.size() ? std::size_t(entry) : 0];
  SetChoice(chosen.first().toStdWString(), codec, dialog.GetEmbedCaption());
  return true;
}
