// The state and steps of the export job, shared by the job, its caption burn-in and its dialog.
#pragma once

#include "platform/image.h"
#include "export/CAviFileCreater.h"
#include "export/CAviFileWrapper.h"
#include "export/CFileImageReader.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CAviFileCreater::Impl {
 public:
  explicit Impl(WriterFactory factory);
  virtual ~Impl() = default;

  virtual int Run(IProgressCtrl* control, platform::CEvent* cancel);

  // One group of consecutive record files whose frame-0 pictures have one size.
  struct Group {
    int width = 0, height = 0;
    std::vector<std::size_t> entries;  // indices into files
  };
  std::vector<Group> GroupBySize();

  // Burns the camera name and the time text into a band above the picture and appends the
  // composed picture as a BMP file; the writer's status, or E_FAIL.
  std::int32_t AppendCaptionedFrame(const platform::CImage& picture, const std::wstring& timeText,
                                    const std::wstring& cameraName, CAviFileWrapper& writer);

  // Deletes the output file started last in this run, if any.
  void DeleteLastFile();

  std::unique_ptr<CAviFileWrapper> MakeWriter() const;

  // The state, in the order the job keeps it.
  std::vector<RecordFileEntry> files;
  std::wstring path;
  int codecType = CAviFileWrapper::CODEC_TYPE_MJPEG;
  IProgressCtrl* progress = nullptr;
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::wstring cameraName;
  bool embedCaption = false;
  std::wstring errorText;
  std::wstring resultText;
  std::map<std::wstring, std::shared_ptr<CFileImageReader>> readers;

  // Per run.
  std::vector<std::wstring> outputPaths;
  std::vector<std::wstring> outputNames;

  WriterFactory factory;
};

// A UI text of the resource pack.
std::wstring AviExportText(int id);
