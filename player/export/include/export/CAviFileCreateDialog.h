// CAviFileCreateDialog: the save dialog of the AVI export, a file dialog of our own (not the
// desktop's) with one extra check box: whether the recording time and the camera name are
// burnt into the pictures. Every chosen name ends in ".avi" (appended when it does not); an
// existing file is confirmed first.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <string>

class QCheckBox;
class QWidget;

class CAviFileCreateDialog : public QFileDialog {
 public:
  // nameFilters: one "description (patterns)" entry per codec offered.
  CAviFileCreateDialog(const std::wstring& fileName, const QStringList& nameFilters, bool embedCaption,
                       QWidget* parent);

  // Whether the check box was ticked when the dialog ended (initially the proposed state).
  bool GetEmbedCaption() const { return m_embedCaption; }
  QCheckBox* GetCheckBox() const { return m_checkBox; }

  // Turns each backslash followed by the digit 0 into a NUL (the file-type text's form).
  static std::wstring ConvertFilterText(const std::wstring& text);
  // The (description, pattern) pairs of a NUL-separated filter list, as name filters.
  static QStringList NameFilters(const std::wstring& filter);

 protected:
  // A typed name that does not end in ".avi" gets it, so that the chosen path always does.
  void accept() override;

 private:
  void OnInitDone();

  QCheckBox* m_checkBox = nullptr;
  bool m_embedCaption;
};
