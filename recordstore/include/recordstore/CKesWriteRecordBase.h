// The version writers of KesWriteRecordFile and what they share: the header records, the
// frame-time slots and the eight frame streams of the recording being made, the checks of
// every append, and the rewrite of an existing record file. Every operation but Initialize
// and Uninitialize holds the writer's own lock from start to end.
#pragma once

#include "KestraLib/CriticalSection.h"
#include "platform/com.h"
#include "recordstore/RecordFileParser.h"
#include "recordstore/RecordStoreTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFuseFile;

// The frames of one frame type: bytes copied once into chunks of exactly 1,000,000 bytes that
// never move, and the size of each frame.
struct FrameStream {
  static constexpr std::uint32_t kChunkSize = 1'000'000;

  FrameStream();
  // Copies the frame in; on failure (memory) nothing is changed.
  void Append(const std::uint8_t* data, std::uint32_t size);
  // Counts a frame whose bytes are kept elsewhere (the 340 writer's video). Reserve first,
  // so that counting cannot fail once the bytes are written.
  void ReserveSize();
  void AddSize(std::uint32_t size);
  // Back to one empty chunk with no sizes.
  void Reset();
  // Writes every full chunk, then the used part of the current one. S_OK or the failure.
  HRESULT WriteTo(CFuseFile& target) const;

  std::uint32_t Count() const { return static_cast<std::uint32_t>(sizes.size()); }
  bool HoldsBytes() const { return fullChunks > 0 || used > 0; }

  std::uint32_t fullChunks = 0;
  std::uint32_t used = 0;  // bytes used in the current chunk
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks;
  std::vector<std::uint32_t> sizes;
  std::uint64_t total = 0;
};

// The 8-byte frame times of one frame type, in frame order.
struct FrameTimeSlot {
  // Room for length more bytes (the buffer doubles until they fit).
  void Reserve(std::uint32_t length);
  void Append(const std::uint8_t* times, std::uint32_t length);
  void Reset(std::uint32_t room);

  std::vector<std::uint8_t> buffer;  // its capacity doubles when full
  std::uint32_t used = 0;
};

// The operations of one version writer, in the order the object calls them.
class IKesWriteRecordFileBase {
 public:
  virtual ~IKesWriteRecordFileBase() = default;
  virtual HRESULT Initialize() = 0;
  virtual HRESULT Uninitialize() = 0;
  virtual HRESULT openRecordFile(BSTR bstrFilePath, KES_RECORD_FILE_CODEC_TYPE enmCodecType) = 0;
  virtual HRESULT setBasicInfo(BSTR bstrType, BSTR bstrMaker, BSTR bstrModel, BSTR bstrCameraName,
                               BSTR bstrFromTime, BSTR bstrToTime, ULONG dwWidth, ULONG dwHeight,
                               ULONG dwModelID) = 0;
  virtual HRESULT appendOptionInfo(unsigned char* pbytOptionInfo, ULONG dwDataSize) = 0;
  virtual HRESULT appendFrame(unsigned char* pbytFrame, ULONG dwDataSize,
                              KES_RECORD_FILE_FRAME_TYPE frameType) = 0;
  virtual HRESULT closeRecordFile() = 0;
  virtual HRESULT appendFrameWithTime(unsigned char* pbytFrame, ULONG dwDataSize,
                                      KES_RECORD_FILE_FRAME_TYPE frameType, BSTR bstrFrameTime) = 0;
  virtual HRESULT openRecordMem(BSTR bstrFilePath, KES_RECORD_FILE_CODEC_TYPE enmCodecType) = 0;
  virtual HRESULT closeRecordMem(ULONG* phGlobal, ULONG* pdwSize) = 0;
};

class CKesWriteRecordBase : public IKesWriteRecordFileBase {
 public:
  // The largest file the format's 32-bit offsets and lengths can describe.
  static constexpr std::uint64_t kLargestFile = 0xFFFFFFFFull;

  HRESULT Initialize() override;
  HRESULT Uninitialize() override { return S_OK; }
  HRESULT setBasicInfo(BSTR bstrType, BSTR bstrMaker, BSTR bstrModel, BSTR bstrCameraName,
                       BSTR bstrFromTime, BSTR bstrToTime, ULONG dwWidth, ULONG dwHeight,
                       ULONG dwModelID) override;
  HRESULT appendOptionInfo(unsigned char* pbytOptionInfo, ULONG dwDataSize) override;
  HRESULT appendFrame(unsigned char* pbytFrame, ULONG dwDataSize,
                      KES_RECORD_FILE_FRAME_TYPE frameType) override;
  HRESULT appendFrameWithTime(unsigned char* pbytFrame, ULONG dwDataSize,
                              KES_RECORD_FILE_FRAME_TYPE frameType, BSTR bstrFrameTime) override;

  // The 17-digit time text "YYYYMMDDhhmmssmmm" as a stored frame time; false when the text
  // has another length, a character that is not a digit, or a field out of range.
  static bool RecordFrameTime(BSTR text, ::RecordFrameTime& time);

  // What a rewrite keeps of an existing record file.
  struct ExistingRecordFile {
    int codecType = KES_RECORD_FILE_CODEC_TYPE_NONE;
    std::array<platform::CBstr, 6> texts;  // type, maker, model, camera name, from, to time
    ULONG height = 0, width = 0, modelId = 0;
    std::vector<std::vector<std::uint8_t>> options;
    RecordFileParser frames;  // every frame of every stream and the stored frame times
  };
  // What the recording holds now (for tests and the bench).
  bool IsOpen() const { return m_open; }
  bool IsExisting() const { return m_existing; }
  int CodecType() const { return m_codecType; }
  const FrameStream& Stream(std::uint32_t frameType) const { return m_streams.at(frameType); }
  const FrameTimeSlot& TimeSlot(std::uint32_t frameType) const { return m_frameTimes.at(frameType); }
  std::uint32_t HeaderLength() const { return static_cast<std::uint32_t>(m_header.size()); }

 protected:
  static constexpr std::uint32_t kHeaderRoom = 10'000;
  static constexpr std::uint32_t kTimeRoom = 4'800;

  CKesWriteRecordBase();

  // Stores one checked frame: 0 or a store code.
  virtual std::uint32_t StoreFrame(const std::uint8_t* data, std::uint32_t size,
                                   std::uint32_t frameType) = 0;
  // Where header records added now reach the file: the header buffer, unless a version
  // writer has written its header already.
  virtual std::vector<std::uint8_t>& RecordBuffer() { return m_header; }
  // The size of the file if the recording were closed now.
  virtual std::uint64_t ProjectedFileSize() const = 0;

  // 0 when the recording can take extra more bytes and stay describable by the format.
  bool Fits(std::uint64_t extra) const { return ProjectedFileSize() + extra <= kLargestFile; }
  // The checks of openRecordFile: 20502 for an empty path or a codec type outside 1 to 3,
  // 20504 when the path's folder does not exist. Gives the path as wide text.
  static std::uint32_t CheckOpenArguments(BSTR path, KES_RECORD_FILE_CODEC_TYPE codec,
                                          std::wstring& out);
  static bool IsKnownCodec(int codec) {
    return codec >= KES_RECORD_FILE_CODEC_TYPE_MJPEG && codec <= KES_RECORD_FILE_CODEC_TYPE_H264;
  }
  static bool FileExists(const std::wstring& path);

  // Reads the record file at path: the basic information and the option records through
  // the reader class KesReadRecordFile, the frames and frame times through RecordFileParser
  // (kept open for AppendExistingRecordFile). Nothing of the recording changes. 0, a store
  // code, or the failure HRESULT of the reader.
  std::uint32_t ReadExistingRecordFile(const std::wstring& path, ExistingRecordFile& file) const;
  // Adds what was read to the recording, as the caller would have: basic information,
  // option records, then every frame of every stream with its stored times. 0 or a code.
  std::uint32_t AppendExistingRecordFile(ExistingRecordFile& file);

  void AppendTlvRecord(const void* data, std::uint32_t length, std::uint16_t tag);
  void AppendFrameTime224(std::uint32_t frameType, const ::RecordFrameTime& time);
  // Empties the recording: codec type, header, frame times, frame streams, open, existing.
  void ResetRecording();

  // Pieces of the file that both layouts write the same way. S_OK or the write's failure.
  static HRESULT WriteCodecAndVersion(CFuseFile& target, int codec, const char* version);
  HRESULT WriteFrameTimeRecords(CFuseFile& target) const;
  HRESULT WriteStreams(CFuseFile& target, std::uint32_t firstStream) const;
  HRESULT WriteIndex(CFuseFile& target, std::uint64_t firstFrame) const;
  HRESULT WriteCounts(CFuseFile& target) const;
  // Bytes of the frame-time records (8 + the times of each non-empty slot).
  std::uint64_t FrameTimeRecordBytes() const;
  std::uint64_t FrameBytes() const;
  std::uint64_t TotalFrameCount() const;

  // Files the writers make. Create: a new file at path, made exclusively (fails when
  // anything, a link too, has the name);
  // CreateBeside: a new file with a unique name in path's folder, with the permissions of
  // the file at path, to be renamed over it once complete. -1 on failure.
  static int CreateRecordFile(const std::wstring& path);
  static int CreateBeside(const std::wstring& path, std::string& createdPath);

  KestraLib::CCriticalSection m_lock;
  int m_codecType = KES_RECORD_FILE_CODEC_TYPE_NONE;
  std::vector<std::uint8_t> m_header;
  std::array<FrameTimeSlot, kRecordFileStreamCount> m_frameTimes;
  std::array<FrameStream, kRecordFileStreamCount> m_streams;
  bool m_open = false;
  bool m_existing = false;
};

// The common state of the 224 writer: everything stays in memory until the file is written
// front to back at close.
class CKesWriteRecordBase224 : public CKesWriteRecordBase {
 protected:
  // Writes the whole file through the target: codec tag and "224", the header with the
  // frame-time records, the counts, the frames and the index. S_OK or the first failure.
  HRESULT WriteRecordFile224Body(CFuseFile& target) const;
  std::uint64_t ProjectedFileSize() const override;
};
