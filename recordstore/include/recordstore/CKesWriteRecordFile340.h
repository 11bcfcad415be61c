// The version-340 writer: writes the header and the video frames while recording, keeps the
// other streams and the frame times in memory, and writes them with the index and the counts
// as the trailer at close. Option records added after the header was written go into the
// trailer too.
#pragma once

#include "recordstore/CKesWriteRecordBase.h"
#include "recordstore/CFuseFile.h"
#include "recordstore/CKesMemFile.h"

#include <memory>
#include <string>

class CKesWriteRecordFile340 : public CKesWriteRecordBase {
 public:
  ~CKesWriteRecordFile340() override;

  HRESULT Initialize() override;
  HRESULT openRecordFile(BSTR bstrFilePath, KES_RECORD_FILE_CODEC_TYPE enmCodecType) override;
  HRESULT closeRecordFile() override;
  HRESULT openRecordMem(BSTR bstrFilePath, KES_RECORD_FILE_CODEC_TYPE enmCodecType) override;
  HRESULT closeRecordMem(ULONG* phGlobal, ULONG* pdwSize) override;

  const std::wstring& Path() const { return m_path; }
  bool IsHeaderWritten() const { return m_headerWritten; }
  bool HasTarget() const { return m_target != nullptr; }

 protected:
  std::uint32_t StoreFrame(const std::uint8_t* data, std::uint32_t size,
                           std::uint32_t frameType) override;
  std::vector<std::uint8_t>& RecordBuffer() override { return m_headerWritten ? m_lateRecords : m_header; }
  std::uint64_t ProjectedFileSize() const override;

 private:
  // A new write target: a file (created: the file to remove if it is not taken; replaced:
  // the original file it is to replace once complete) or a memory image.
  struct NextTarget {
    std::unique_ptr<CFuseFile> target;
    std::unique_ptr<CKesMemFile> memory;
    std::string file;
    std::wstring replaced;
  };

  // The codec tag and "340"; H and the header records. S_OK or the write's failure.
  static HRESULT WriteRecordFile340Tag(CFuseFile& target, int codec);
  HRESULT WriteRecordFile340Header(CFuseFile& target) const;
  // Both into an empty target: 0 or 20541 (the target is then empty again, or closed).
  std::uint32_t WriteHeaderTo(CFuseFile& target, int codec) const;
  // The header into the write target unless it is there already.
  std::uint32_t WriteHeaderOnce();
  // Completes the file in the target (and puts a rewrite in place); 0 or a store code.
  std::uint32_t CloseRecordFile340();
  // Makes next the write target with the codec type. Video frames already written to the
  // previous target are copied over behind a new header, so that the recording keeps them;
  // if that fails nothing changes. 0 or a store code.
  std::uint32_t Retarget(NextTarget next, int codec);
  // Drops the write target; an unfinished rewrite's file is removed.
  void DropTarget();
  // After a completed or failed close: no target, an empty recording, closed.
  void EndRecording();

  std::wstring m_path;
  std::unique_ptr<CFuseFile> m_target;
  std::unique_ptr<CKesMemFile> m_memory;  // the memory image of a memory recording
  // A rewrite of an existing file goes into a new file beside it (m_replacement), renamed
  // over the original (m_replaced) after a complete close.
  std::string m_replacement;
  std::wstring m_replaced;
  bool m_headerWritten = false;
  std::uint64_t m_firstFrameOffset = 0;
  // Header records (option records, basic information) added after the header was written:
  // written among the trailer records, which readers serve after the header's.
  std::vector<std::uint8_t> m_lateRecords;
};
