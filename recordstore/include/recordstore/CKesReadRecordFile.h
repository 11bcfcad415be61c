// The record file reader COM class: answers the basic information, option records, frame
// counts, sizes and bytes of one open record file through RecordFileParser, and turns the
// store's codes into HRESULTs. Every method but setBufferSizeForEncodingToJpeg and
// CancelDecode holds the object's lock for its whole run.
#pragma once

#include "KestraLib/CriticalSection.h"
#include "KestraLib/MediaConfig.h"
#include "recordstore/CLocalTimes.h"
#include "recordstore/KesReadRecordFile.h"
#include "recordstore/RecordFileParser.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class CKesMJPEGFile;
class CRecordDecoderSet;

class CKesReadRecordFile
    : public platform::CComObject<CKesReadRecordFile, platform::CDispatchStub<IKesReadRecordFileEx>> {
 public:
  CKesReadRecordFile();

  // IKesReadRecordFile
  HRESULT openRecordFile(BSTR bstrFilePath) override;
  HRESULT decodeRecordFile(KES_RECORD_FILE_FRAME_TYPE frameType,
                           KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE outputVideoFormatType,
                           KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE outputAudioFormatType,
                           KES_RECORD_FILE_SAMPLING_MODE samplingMode) override;
  HRESULT closeRecordFile() override;
  HRESULT getType(BSTR* pbstrType) override;
  HRESULT getMaker(BSTR* pbstrMaker) override;
  HRESULT getModel(BSTR* pbstrModel) override;
  HRESULT getCameraName(BSTR* pbstrCameraName) override;
  HRESULT getFromTime(BSTR* pbstrFromTime) override;
  HRESULT getToTime(BSTR* pbstrToTime) override;
  HRESULT getHeight(ULONG* pdwHeight) override;
  HRESULT getWidth(ULONG* pdwWidth) override;
  HRESULT getModelID(ULONG* pdwModelID) override;
  HRESULT getCodecType(KES_RECORD_FILE_CODEC_TYPE* penmCodecType) override;
  HRESULT getOptionInfoCount(ULONG* pdwOptionInfoCount) override;
  HRESULT getOptionInfo(ULONG dwIndex, IStream** ppclsOptionInfo) override;
  HRESULT getFrameSize(ULONG dwFrameIndex, ULONG* pdwFrameSize,
                       KES_RECORD_FILE_FRAME_TYPE frameType) override;
  HRESULT getFrameNum(ULONG* pdwFrameNum, KES_RECORD_FILE_FRAME_TYPE frameType) override;
  HRESULT getFrameData(ULONG dwFrameIndex, KES_RECORD_FILE_FRAME_TYPE frameType,
                       IStream** ppclsRecordFrameDataStream, BSTR* pbstrRecordFrameDataDateTime,
                       ULONG* pdwResultIndex) override;
  // IKesReadRecordFileEx
  HRESULT decodeRecordFileWithInterval(KES_RECORD_FILE_FRAME_TYPE frameType,
                                       KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE outputVideoFormatType,
                                       KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE outputAudioFormatType,
                                       KES_RECORD_FILE_SAMPLING_MODE samplingMode,
                                       ULONG intervalMsecPerFrame) override;
  HRESULT setBufferSizeForEncodingToJpeg(ULONG bufferSizeInBytes) override;
  HRESULT CancelDecode() override;

  // The file's version number d0 x 1000 + d1 x 100 + d2 x 10 + d3.
  virtual HRESULT GetVersionNumber(ULONG* version);

  // The process-wide JPEG encoding buffer size (initially 2,097,152 bytes).
  static ULONG BufferSizeForEncodingToJpeg();
  // The most decoders a video decode of this process runs at once: 0 (the default) as suits
  // the machine and the pictures' size, 1 for the serial road.
  static void SetParallelDecoders(unsigned count);

  // The time text of a frame without a stored time: the file name's start and end times
  // (characters 0-13 and 15-28, YYYYMMDDhhmmss, local time) with the span spread evenly
  // over frameCount frames. Empty when the name is too short or not digits there.
  static std::wstring SpreadTimeText(const std::wstring& path, std::uint32_t frameCount,
                                     std::uint32_t index);

 private:
  struct CNameStretch {
    std::time_t start = 0, end = 0;
    double span = 1;  // whole seconds from start to end, at least 1
  };
  // A time text as getFrameData answers it: 17 digits, or none.
  struct CTimeDigits {
    char16_t text[17];
    std::uint32_t length = 0;
  };
  static std::optional<CNameStretch> NameStretch(const std::wstring& path);
  // The spread time's 17 digits into out; false when there is none. Local times through
  // localTimes when given, else straight from localtime_r.
  static bool SpreadTime(const CNameStretch& stretch, std::uint32_t frameCount, std::uint32_t index,
                         CLocalTimes* localTimes, char16_t* out);
  // SpreadTimeText with the name's times read once for the path.
  void CachedSpreadTime(const std::wstring& path, std::uint32_t frameCount, std::uint32_t index,
                        CTimeDigits& out) const;

 protected:
  ~CKesReadRecordFile() override;

 private:
  template <class Body>
  HRESULT Guarded(Body&& body);
  HRESULT TextGetter(BSTR* out, std::uint16_t tag);
  HRESULT NumberGetter(ULONG* out, std::uint32_t (*get)(const RecordFileParser&));
  std::pair<std::uint32_t, std::uint32_t> MapFrameIndex(std::uint32_t index) const;
  std::uint32_t GetFrameBytes(const FrameEntry& entry, const std::uint8_t*& bytes);
  std::uint32_t WriteFrameToStream(const FrameEntry& entry, IStream* stream);
  std::uint32_t CopyFileToStream(const std::wstring& path, IStream* stream) const;
  // The time of frame index of the file being read: its stored time, else the file-name
  // stretch spread over the file's frames.
  void FrameTime(std::uint32_t frameType, std::uint32_t index, CTimeDigits& out) const;
  std::wstring FrameTimeText(std::uint32_t frameType, std::uint32_t index) const;
  // The stored time of a frame when it is valid and set.
  bool StoredTime(std::uint32_t frameType, std::uint32_t index, CTimeDigits& out) const;
  // The time getFrameData answers for a requested frame: served from a decoded video, that
  // of the source frame whose picture is shown (result), stored in the decoded file or
  // spread over the source's frames.
  void AnsweredTime(std::uint32_t frameType, std::uint32_t index, std::uint32_t frame, std::uint32_t result,
                    CTimeDigits& out) const;
  bool ServesDecodedVideo() const;
  void DeleteWorkFiles();

  // Decoding (CKesReadRecordFileDecode.cpp).
  using DecodeIndexMap = std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>;
  // The decoded files of one source recording, bound to its path.
  struct CDecodedFiles {
    std::wstring video;
    std::wstring audio;
    bool videoPartial = false;  // a cancelled decode's output: served, but decoded again
    bool audioPartial = false;
    bool audioDone = false;
    bool audioFile = false;
    std::uint32_t sourceVideoFrames = 0;
    DecodeIndexMap indexMap;
  };
  // Makes the decoded files of path the current ones (openRecordFile, before the open).
  void SelectSource(const std::wstring& path);
  // The current source's decoded video is complete and present.
  bool DecodedVideoReady() const;
  // The current source's audio is decoded completely (into a file that is still there, or
  // into none because it gave no PCM).
  bool AudioDecoded() const;
  std::uint32_t Decode(KES_RECORD_FILE_FRAME_TYPE frameType,
                       KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE videoFormat,
                       KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE audioFormat,
                       KES_RECORD_FILE_SAMPLING_MODE samplingMode, ULONG interval);
  std::uint32_t ReopenSource();
  std::uint32_t SwitchToDecodedVideo();
  void MakeDecodedFileNames();
  std::uint32_t DecodeVideo(ULONG interval);
  // The video decode by closed groups on several decoders, writing into output. Answers
  // false (output untouched, decoders kept) when the recording or the machine gives no
  // second group or decoder; else true with code set as DecodeVideo's.
  bool DecodeVideoInGroups(CKesMJPEGFile& output, std::unique_ptr<CRecordDecoderSet>& decoders,
                           std::uint32_t& code);
  // The decoded file's last steps after a video decode: closes output, keeps the index.
  std::uint32_t FinishVideo(CKesMJPEGFile& output, DecodeIndexMap index, std::uint32_t decoded,
                            std::uint32_t count);
  std::uint32_t DecodeAudio();
  std::uint32_t SetUpDecoders(bool withAudio, std::unique_ptr<CRecordDecoderSet>& set);
  std::uint32_t ReadConfiguration(KestraLib::TextMap& map);
  std::uint32_t CopyBasicInfo(CKesMJPEGFile& file);
  // Older recordings: the converter makes the decoded video and (with audio) the PCM when
  // they are not there yet, and the decode index map of the video.
  std::uint32_t ConvertOlderRecord(bool audio);
  void MarkOlderAudioDone();

  KestraLib::CCriticalSection m_lock;
  RecordFileParser m_parser;
  std::wstring m_decodedVideoPath;
  std::wstring m_decodedAudioPath;
  bool m_iFrameSampling = false;
  std::atomic<bool> m_cancel{false};
  // Requested frame index -> (frame index to read, result index); filled by decoding.
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> m_decodeIndexMap;
  // The path last given to openRecordFile, and the partial marks of its decoded files.
  std::wstring m_sourcePath;
  bool m_videoPartial = false;
  bool m_audioPartial = false;
  // The audio part is decoded; without a file when the recording's audio gave no PCM.
  bool m_audioDone = false;
  bool m_audioFile = false;
  // The source's video frame count, over which times are spread after a decode.
  std::uint32_t m_sourceVideoFrames = 0;
  // The times of the last file name read (CachedSpreadTime).
  mutable std::wstring m_nameStretchPath;
  mutable std::optional<CNameStretch> m_nameStretch;
  mutable bool m_nameStretchRead = false;
  // The zone's offsets for the spread times, forgotten with the name's times.
  mutable CLocalTimes m_localTimes;
  // The decoded files of the other recordings this object has opened.
  std::map<std::wstring, CDecodedFiles> m_otherSources;
};
