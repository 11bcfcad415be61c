// CAviFileCreater: the AVI export job. The record selector prepares it with ShowDialog (the
// user chooses the file), runs it in a progress window, then shows its error or result text.
// The job reads every frame of the range through one CFileImageReader per record file, gives
// it its recording time, optionally burns the camera name and the time into the picture, and
// writes it through a CAviFileWrapper; output is split when the picture size changes and
// every further 300 seconds of recording.
#pragma once

#include "index/RecordFileEntry.h"
#include "widgets/CProgressWnd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAviFileWrapper;

class CAviFileCreater : public CProgressWnd::IWorker {
 public:
  // Makes the writer of a run (and of the dialog's codec question); tests put in their own.
  using WriterFactory = std::function<std::unique_ptr<CAviFileWrapper>()>;

  CAviFileCreater();
  explicit CAviFileCreater(WriterFactory factory);
  ~CAviFileCreater() override;
  CAviFileCreater(const CAviFileCreater&) = delete;
  CAviFileCreater& operator=(const CAviFileCreater&) = delete;

  // The save dialog: false when cancelled, when it fails, or when the writer offers no codec
  // (the user is told so). On true the job holds the chosen path, codec and caption choice.
  bool ShowDialog(const std::wstring& fileName, const std::vector<RecordFileEntry>& files, std::int64_t begin,
                  std::int64_t end, const std::wstring& cameraName, const std::wstring& folder,
                  bool embedCaption);
  // The folder of the chosen path, without a trailing separator.
  std::wstring GetFolder() const;
  bool GetEmbedCaption() const;

  // What ShowDialog stores: the export's files, range and camera name, and the user's choice.
  void SetExport(const std::vector<RecordFileEntry>& files, std::int64_t begin, std::int64_t end,
                 const std::wstring& cameraName);
  void SetChoice(const std::wstring& path, int codecType, bool embedCaption);

  // The job: 1 when every frame was written, 0 when the run failed or was cancelled.
  int Run(IProgressCtrl* control, platform::CEvent* cancel) override;

  std::wstring GetErrorText() const;
  std::wstring GetResultText() const;

  class Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};
