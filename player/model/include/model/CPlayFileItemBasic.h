// The item of one record file of continuous recording: its span, path and state, with the
// drawer of the current state in front of it (downloading: black; parsing: black; ready: the
// frame drawer; broken and receive error: their placards). ReleaseResources forwards without
// the item lock, so the view never waits for a file check in progress.
#pragma once

#include "model/CPlayRecordFileItem.h"

#include <string>

class CPlayFileMpeg4Parser;
class IPlayFileDownload;

class CPlayFileItemBasic final : public CPlayRecordFileItem {
 public:
  // Enters the downloading state at once: the downloader is asked for the item.
  CPlayFileItemBasic(CDownloadedRanges* ranges, int camera, std::int64_t begin, std::int64_t end,
                     std::wstring path, CPlayFileMpeg4Parser* parser, IPlayFileDownload* downloader);
  // Cancels the download and the parse job (waiting for a worker busy with the item), then
  // takes the span out of the downloaded ranges unless the item was marked used.
  ~CPlayFileItemBasic() override;

  void GetRawData(void** data, int* size, boost::shared_ptr<const CPlayRawData>* holder) override;
  void SetState(int state) override;
  // The list getter's first state (ready for a known format, broken for an unknown one). It
  // applies only while the item still stands in the downloading state, decided under the item
  // lock: once the download worker's check has run, the check's outcome stands.
  void SetFirstState(int state);

 private:
  CPlayFileMpeg4Parser* const m_parser;   // not owned
  IPlayFileDownload* const m_downloader;  // not owned
};
