// Decoding of MPEG-4 and H.264 record files by KesReadRecordFile: video frames through the
// recording's motion visualizer into JPEG frames of a version-340 motion-JPEG record file,
// audio frames through its wavelizer (G.711 expanded here) into raw 16-bit PCM. Files of the
// layout before 2.2 go through the converter module instead. Afterwards the reader answers
// from the decoded video file. A video whose frames fall into closed key-frame groups is
// decoded group by group on several decoders at once (CParallelFrameDecoder), with the
// serial road's result.
#include "recordstore/CKesReadRecordFile.h"

#include "ModelCatalog/ModelCatalogInterfaces.h"
#include "media/g711.h"
#include "platform/path.h"
#include "platform/pending_file.h"
#include "platform/text.h"
#include "platform/work_folder.h"
#include "recordstore/CDecodeGroupPlanner.h"
#include "recordstore/CDecodeIndexBuilder.h"
#include "recordstore/CJpegEncodePipeline.h"
#include "recordstore/CKesMJPEGFile.h"
#include "recordstore/CMpeg4FileConverter.h"
#include "recordstore/CParallelFrameDecoder.h"
#include "recordstore/CRecordDecoderSet.h"
#include "recordstore/ConfigurationBlock.h"
#include "recordstore/RecordStoreCodes.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kAudioBufferSize = 20'480;

// Groups shorter than this join the one before: each group's decoder start costs a key frame.
constexpr std::uint32_t kShortestGroup = 8;
// Groups per decoder that keep the decoders evenly busy.
constexpr std::uint32_t kGroupsPerDecoder = 4;

std::atomic<unsigned> g_parallelDecoders{0};

bool FileExists(const std::wstring& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(platform::FsPath(path), ec);
}

bool FileHasData(const std::wstring& path) {
  std::error_code ec;
  const auto size = fs::file_size(platform::FsPath(path), ec);
  return !ec && size > 0;
}

void PaceDecode(ULONG interval) {
  if (interval == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(interval));
}

}  // namespace

HRESULT CKesReadRecordFile::decodeRecordFile(KES_RECORD_FILE_FRAME_TYPE frameType,
                                             KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE outputVideoFormatType,
                                             KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE outputAudioFormatType,
                                             KES_RECORD_FILE_SAMPLING_MODE samplingMode) {
  return decodeRecordFileWithInterval(frameType, outputVideoFormatType, outputAudioFormatType,
                                      samplingMode, 0);
}

HRESULT CKesReadRecordFile::decodeRecordFileWithInterval(
    KES_RECORD_FILE_FRAME_TYPE frameType, KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE outputVideoFormatType,
    KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE outputAudioFormatType,
    KES_RECORD_FILE_SAMPLING_MODE samplingMode, ULONG intervalMsecPerFrame) {
  // The whole decode holds the object's lock; only CancelDecode reaches the object meanwhile.
  KestraLib::CCriticalSectionLock lock(m_lock);
  try {
    if (!m_parser.IsOpen()) return StoreCodeToHResult(COMERR_NOT_OPEN);
    return StoreCodeToHResult(Decode(frameType, outputVideoFormatType, outputAudioFormatType,
                                     samplingMode, intervalMsecPerFrame));
  } catch (...) {
    return StoreCodeToHResult(COMERR_UNEXPECTED);
  }
}

std::uint32_t CKesReadRecordFile::Decode(KES_RECORD_FILE_FRAME_TYPE frameType,
                                         KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE videoFormat,
                                         KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE audioFormat,
                                         KES_RECORD_FILE_SAMPLING_MODE samplingMode, ULONG interval) {
  const bool video = frameType == KES_RECORD_FILE_FRAME_TYPE_VIDEO || frameType == KES_RECORD_FILE_FRAME_TYPE_ALL;
  const bool audio = frameType == KES_RECORD_FILE_FRAME_TYPE_AUDIO || frameType == KES_RECORD_FILE_FRAME_TYPE_ALL;
  if (!video && !audio) return COMERR_INVALID_ARGUMENT;
  if (video && videoFormat == KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE_NONE) return COMERR_INVALID_ARGUMENT;
  if (audio && audioFormat == KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE_NONE) return COMERR_INVALID_ARGUMENT;
  // Video always goes out as JPEG, also when only audio is asked for.
  if (videoFormat != KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE_JPEG) return COMERR_INVALID_ARGUMENT;

  m_iFrameSampling = samplingMode == KES_RECORD_FILE_SAMPLING_MODE_I_FRAME;
  // Served from a cancelled (partial) video, or asked for audio not decoded yet, the reader
  // goes back to the source recording.
  if (m_videoPartial || (audio && !AudioDecoded())) {
    if (const std::uint32_t code = ReopenSource()) return code;
  }
  MakeDecodedFileNames();
  if (m_decodedVideoPath.empty() || m_decodedAudioPath.empty()) return COMERR_UNEXPECTED;

  std::uint32_t code = 0;
  if (!m_parser.IsVersionAtLeast22()) {
    // Older recordings go through the converter, motion-JPEG ones have nothing to decode.
    if (m_parser.CodecType() != KES_RECORD_FILE_CODEC_TYPE_MJPEG) code = ConvertOlderRecord(audio);
  } else {
    code = video ? DecodeVideo(interval) : 0;
    if (code == 0 && audio) code = DecodeAudio();
  }
  // The decoded video is served also when the audio part failed after it.
  const std::uint32_t switched = SwitchToDecodedVideo();
  return code != 0 ? code : switched;
}

bool CKesReadRecordFile::DecodedVideoReady() const {
  return !m_videoPartial && FileExists(m_decodedVideoPath);
}

bool CKesReadRecordFile::AudioDecoded() const {
  return m_audioDone && !m_audioPartial && (!m_audioFile || FileHasData(m_decodedAudioPath));
}

void CKesReadRecordFile::SelectSource(const std::wstring& path) {
  if (path == m_sourcePath) return;
  if (!m_decodedVideoPath.empty() || !m_decodedAudioPath.empty()) {
    m_otherSources[m_sourcePath] =
        CDecodedFiles{m_decodedVideoPath, m_decodedAudioPath, m_videoPartial, m_audioPartial,
                      m_audioDone,        m_audioFile,        m_sourceVideoFrames,
                      std::move(m_decodeIndexMap)};
  }
  CDecodedFiles files;
  if (const auto it = m_otherSources.find(path); it != m_otherSources.end()) {
    files = std::move(it->second);
    m_otherSources.erase(it);
  }
  m_decodedVideoPath = std::move(files.video);
  m_decodedAudioPath = std::move(files.audio);
  m_videoPartial = files.videoPartial;
  m_audioPartial = files.audioPartial;
  m_audioDone = files.audioDone;
  m_audioFile = files.audioFile;
  m_sourceVideoFrames = files.sourceVideoFrames;
  m_decodeIndexMap = std::move(files.indexMap);
  m_sourcePath = path;
}

std::uint32_t CKesReadRecordFile::ReopenSource() {
  if (m_sourcePath.empty() || m_parser.Path() == m_sourcePath) return 0;
  const std::wstring served = m_parser.Path();
  m_parser.Close();
  m_cancel = false;
  const std::uint32_t code = m_parser.Open(m_sourcePath);
  if (code == 0) return 0;
  // The source is gone: keep serving what was served.
  m_parser.Close();
  if (m_parser.Open(served) != 0) m_parser.Close();
  return code;
}

std::uint32_t CKesReadRecordFile::SwitchToDecodedVideo() {
  if (!m_parser.IsOpen() || m_parser.CodecType() == KES_RECORD_FILE_CODEC_TYPE_MJPEG) return 0;
  if (!FileExists(m_decodedVideoPath)) return 0;
  m_parser.Close();
  const std::uint32_t code = m_parser.Open(m_decodedVideoPath);
  if (code != 0) m_parser.Close();
  return code;
}

void CKesReadRecordFile::MakeDecodedFileNames() {
  if (!m_decodedVideoPath.empty() && !m_decodedAudioPath.empty()) return;
  const fs::path& folder = m_parser.FileWorkFolder();
  if (folder.empty()) return;
  const fs::path name = platform::FsPath(m_parser.Path()).filename();
  const std::string stem = name.stem().string();
  // A name is taken when its file exists or another recording of this object holds it.
  const auto taken = [&](const std::wstring& candidate) {
    if (FileExists(candidate)) return true;
    for (const auto& [source, files] : m_otherSources)
      if (files.video == candidate || files.audio == candidate) return true;
    return false;
  };
  const auto unique = [&](const std::string& extension) {
    std::wstring candidate = platform::Utf8ToWide((folder / (stem + extension)).string());
    for (unsigned k = 1; taken(candidate); ++k)
      candidate = platform::Utf8ToWide((folder / (stem + "_" + std::to_string(k) + extension)).string());
    return candidate;
  };
  m_decodedVideoPath = unique(m_iFrameSampling ? ".ITV" : ".TV");
  m_decodedAudioPath = unique(".TA");
}

void CKesReadRecordFile::SetParallelDecoders(unsigned count) { g_parallelDecoders = count; }

std::uint32_t CKesReadRecordFile::DecodeVideo(ULONG interval) {
  if (m_parser.CodecType() == KES_RECORD_FILE_CODEC_TYPE_MJPEG) return 0;
  if (DecodedVideoReady()) return 0;  // decoded before
  if (m_videoPartial) {
    platform::RemoveFile(platform::FsPath(m_decodedVideoPath));
    m_videoPartial = false;
  }
  m_decodeIndexMap.clear();

  std::unique_ptr<CRecordDecoderSet> decoders;
  if (const std::uint32_t code = SetUpDecoders(false, decoders)) return code;
  try {
    CKesMJPEGFile output(m_decodedVideoPath);
    if (const std::uint32_t code = CopyBasicInfo(output)) return code;
    // A paced decode keeps to one decoder, as it is meant to leave the machine to others.
    std::uint32_t grouped = 0;
    if (interval == 0 && DecodeVideoInGroups(output, decoders, grouped)) return grouped;
    // Every JPEG must fit the buffer size in force when the decode starts.
    CJpegEncodePipeline encoder(CJpegEncodePipeline::DefaultWorkers(), BufferSizeForEncodingToJpeg());
    // Each JPEG carries the time the source frame of its picture answers (stored, or spread
    // over the source's frames), so that the decoded file answers the source's times. A
    // recording without any time gives a file without times.
    std::deque<std::wstring> times;
    bool withTimes = false;
    const auto append = [&](const std::uint8_t* jpeg, std::uint32_t size) {
      if (times.empty()) return false;
      const std::wstring time = std::move(times.front());
      times.pop_front();
      return output.AppendFrame(jpeg, size, withTimes ? &time : nullptr) == 0;
    };
    CDecodeIndexBuilder index;
    std::unique_ptr<KestraLib::CPicture> picture;
    // The colour conversion the visualizer leaves with the picture, run by the encoder's
    // workers: this thread only reads and decodes.
    KestraLib::PictureConversionPtr conversion;
    const std::uint32_t count = m_parser.FrameCount(KES_RECORD_FILE_FRAME_TYPE_VIDEO);
    // Frames are read into one buffer rather than through the mapped views, whose pages
    // would stay resident: the decode's memory does not grow with the recording.
    std::vector<std::uint8_t> frame;
    std::uint32_t i = 0;
    for (; i < count && !m_cancel; ++i) {
      FrameEntry entry;
      if (const std::uint32_t code = m_parser.GetFrameEntry(KES_RECORD_FILE_FRAME_TYPE_VIDEO, i, entry))
        return code;
      if (frame.size() < entry.size || frame.empty()) frame.resize(std::max<std::size_t>(entry.size, 1));
      if (const std::uint32_t code = m_parser.ReadFrame(entry, frame.data())) return code;
      const std::uint8_t* bytes = frame.data();
      if (!picture) picture = encoder.TakeFreePicture(conversion);
      bool produced = false, key = false;
      const bool decoded =
          decoders->IsEx()
              ? decoders->DecodeFrameEx(picture, produced, key, bytes, entry.size, m_iFrameSampling, &conversion)
              : decoders->DecodeFrame(picture, produced, key, bytes, entry.size, m_iFrameSampling);
      // A picture that cannot be encoded or appended ends the decode, so every submitted
      // picture is an appended frame.
      const bool submitted = decoded && produced && picture;
      if (submitted) {
        times.push_back(FrameTimeText(KES_RECORD_FILE_FRAME_TYPE_VIDEO, i));
        if (index.Outputs() == 0) withTimes = !times.back().empty();
        if (!encoder.Submit(std::move(picture), std::move(conversion), append)) return COMERR_UNEXPECTED;
      }
      index.Add(i, submitted);
      PaceDecode(interval);
    }
    if (!encoder.Finish(append)) return COMERR_UNEXPECTED;
    return FinishVideo(output, index.Take(), i, count);
  } catch (...) {
    m_decodeIndexMap.clear();
    return COMERR_UNEXPECTED;
  }
}

std::uint32_t CKesReadRecordFile::FinishVideo(CKesMJPEGFile& output, DecodeIndexMap index,
                                              std::uint32_t decoded, std::uint32_t count) {
  if (const std::uint32_t code = output.Close()) return code;
  m_decodeIndexMap = std::move(index);
  m_sourceVideoFrames = count;
  // A cancelled decode is served as it is, but done again by the next open or decode.
  m_videoPartial = decoded < count;
  return 0;
}

bool CKesReadRecordFile::DecodeVideoInGroups(CKesMJPEGFile& output, std::unique_ptr<CRecordDecoderSet>& decoders,
                                             std::uint32_t& code) {
  const auto codec = m_parser.CodecType();
  if (codec != KES_RECORD_FILE_CODEC_TYPE_H264 && codec != KES_RECORD_FILE_CODEC_TYPE_MPEG4) return false;
  const std::uint32_t bufferSize = BufferSizeForEncodingToJpeg();
  const std::uint32_t width = m_parser.GetWidth(), height = m_parser.GetHeight();
  unsigned wanted = g_parallelDecoders;
  if (wanted == 0) wanted = CParallelFrameDecoder::SuitedDecoders(width, height, bufferSize);
  const std::uint32_t count = m_parser.FrameCount(KES_RECORD_FILE_FRAME_TYPE_VIDEO);
  if (wanted < 2 || count < 2 * kShortestGroup) return false;

  // Reads go straight to the file (no shared view), so the decoders' threads read at once.
  const RecordFileParser& parser = m_parser;
  const CParallelFrameDecoder::FrameReader read = [&parser](std::uint32_t i, std::vector<std::uint8_t>& bytes) {
    FrameEntry entry;
    if (const std::uint32_t failure = parser.GetFrameEntry(KES_RECORD_FILE_FRAME_TYPE_VIDEO, i, entry)) return failure;
    bytes.resize(entry.size);
    return parser.ReadFrame(entry, bytes.data());
  };
  // Where the groups begin; a frame that cannot be read leaves the decode to the serial road,
  // which fails there as it always did.
  CDecodeGroupPlanner planner(codec == KES_RECORD_FILE_CODEC_TYPE_H264 ? CDecodeGroupPlanner::Codec::kH264
                                                                        : CDecodeGroupPlanner::Codec::kMpeg4);
  std::vector<std::uint8_t> frame;
  for (std::uint32_t i = 0; i < count; ++i) {
    // A cancel meanwhile is seen by the serial road's first frame.
    if (m_cancel || read(i, frame) != 0) return false;
    const auto size = std::uint32_t(frame.size());
    planner.Add(frame.data(), size, decoders->IsKeyFrame(frame.data(), size));
  }
  const std::uint32_t shortest = std::max(kShortestGroup, count / (wanted * kGroupsPerDecoder));
  CDecodeGroupPlanner::Plan plan = planner.Finish(shortest);
  if (plan.starts.size() < 2) return false;
  wanted = unsigned(std::min<std::size_t>(wanted, plan.starts.size()));

  // One decoder set per thread, made as the first one was; fewer when one cannot be made.
  std::vector<std::unique_ptr<CRecordDecoderSet>> sets;
  while (sets.size() + 1 < wanted) {
    std::unique_ptr<CRecordDecoderSet> another;
    if (SetUpDecoders(false, another) != 0) break;
    sets.push_back(std::move(another));
  }
  if (sets.empty()) return false;
  sets.insert(sets.begin(), std::move(decoders));

  code = 0;
  CDecodeIndexBuilder index;
  bool withTimes = false;
  std::uint32_t i = 0;
  {
    const std::uint64_t queue = CParallelFrameDecoder::QueueBytes(unsigned(sets.size()), width, height, bufferSize);
    CParallelFrameDecoder parallel(std::move(sets), std::move(plan), count, m_iFrameSampling, bufferSize, queue, read);
    for (; i < count && !m_cancel; ++i) {
      CParallelFrameDecoder::CAnswer answer = parallel.Take(i);
      if (answer.code != 0) {
        code = answer.code;
        break;
      }
      if (answer.failed) {
        code = COMERR_UNEXPECTED;
        break;
      }
      if (answer.picture) {
        const std::wstring time = FrameTimeText(KES_RECORD_FILE_FRAME_TYPE_VIDEO, i);
        if (index.Outputs() == 0) withTimes = !time.empty();
        if (output.AppendFrame(answer.jpeg.data(), std::uint32_t(answer.jpeg.size()), withTimes ? &time : nullptr) != 0) {
          code = COMERR_UNEXPECTED;
          break;
        }
      }
      index.Add(i, answer.picture);
    }
  }  // every decoding thread has ended here
  if (code == 0) code = FinishVideo(output, index.Take(), i, count);
  return true;
}

std::uint32_t CKesReadRecordFile::DecodeAudio() {
  const std::uint32_t count = m_parser.FrameCount(KES_RECORD_FILE_FRAME_TYPE_AUDIO);
  if (count == 0) return 0;
  // Audio is decoded once; a cancelled decode's part is done again.
  if (AudioDecoded()) return 0;

  std::unique_ptr<CRecordDecoderSet> decoders;
  if (const std::uint32_t code = SetUpDecoders(true, decoders)) return code;
  try {
    // Written under a temporary name and renamed into place when complete.
    platform::CPendingFile output;
    if (!output.Create(platform::FsPath(m_decodedAudioPath))) return COMERR_UNEXPECTED;
    std::vector<std::uint8_t> buffer(kAudioBufferSize);
    const bool g711 = decoders->GetAudioFormat() == L"G711";
    std::uint64_t written = 0;
    std::uint32_t c = 0;
    for (; c < count && !m_cancel; ++c) {
      FrameEntry entry;
      const std::uint8_t* bytes = nullptr;
      if (const std::uint32_t code = m_parser.GetFrameEntry(KES_RECORD_FILE_FRAME_TYPE_AUDIO, c, entry))
        return code;
      if (const std::uint32_t code = GetFrameBytes(entry, bytes)) return code;
      if (std::uint64_t(entry.size) * 2 > kAudioBufferSize) return COMERR_UNEXPECTED;
      if (g711) {
        ExpandMuLaw(bytes, entry.size, buffer.data());
        if (!output.Write(buffer.data(), std::size_t(entry.size) * 2)) return COMERR_UNEXPECTED;
        written += std::uint64_t(entry.size) * 2;
      } else {
        std::unique_ptr<KestraLib::CBlockHandle> block;
        if (!decoders->DecodeAudioBlock(block, bytes, entry.size)) continue;
        const KestraLib::IBinaryBlock* pcm = block->GetBlock();
        if (pcm && pcm->GetSize() > 0) {
          if (!output.Write(pcm->GetData(), pcm->GetSize())) return COMERR_UNEXPECTED;
          written += pcm->GetSize();
        }
      }
    }
    m_audioPartial = c < count;
    // Audio that gives no PCM is done too, without a file, as for a recording without audio.
    m_audioFile = written > 0;
    if (m_audioFile && !output.Commit()) return COMERR_UNEXPECTED;
    if (!m_audioFile) output.Abandon();
    m_audioDone = true;
    return 0;
  } catch (...) {
    return COMERR_UNEXPECTED;
  }
}

std::uint32_t CKesReadRecordFile::SetUpDecoders(bool withAudio, std::unique_ptr<CRecordDecoderSet>& set) {
  set.reset();
  try {
    KestraLib::TextMap config;
    if (ReadConfiguration(config) != 0) return COMERR_UNEXPECTED;
    ULONG modelId = 0;
    if (FAILED(getModelID(&modelId)) || modelId == 0) return COMERR_UNEXPECTED;
    platform::CComPtr<IKesKestraLibUtil> util;
    if (FAILED(platform::CreateInstance(CLSID_KesKestraLibUtil, util, CLSCTX_ALL)) || !util)
      return COMERR_UNEXPECTED;
    platform::CBstr folder, modelXmlName;
    if (FAILED(util->getKestraLibDir(folder.Receive()))) return COMERR_UNEXPECTED;
    // An unknown model gives an empty name, which the camera factory refuses.
    util->getXMLFileNameByModelId(modelId, modelXmlName.Receive());
    util.Reset();
    const std::wstring libraryFolder = folder.ToWide();
    auto decoders = std::make_unique<CRecordDecoderSet>(libraryFolder, libraryFolder + L"/model",
                                                        std::move(config), modelXmlName.ToWide());
    if (!decoders->Create(withAudio)) return COMERR_UNEXPECTED;
    set = std::move(decoders);
    return 0;
  } catch (...) {
    return COMERR_UNEXPECTED;
  }
}

std::uint32_t CKesReadRecordFile::ReadConfiguration(KestraLib::TextMap& map) {
  const std::uint32_t count = m_parser.OptionCount();
  for (std::uint32_t k = 0; k < count; ++k) {
    const auto record = m_parser.GetOptionRecord(k);
    if (!record) return COMERR_UNEXPECTED;
    if (ReadConfigurationBlock(record->data, record->length, map)) break;
  }
  return 0;
}

std::uint32_t CKesReadRecordFile::CopyBasicInfo(CKesMJPEGFile& file) {
  if (const std::uint32_t code = file.Open()) return code;
  platform::CBstr type, maker, model, cameraName, fromTime, toTime;
  ULONG width = 0, height = 0, modelId = 0;
  if (FAILED(getType(type.Receive())) || FAILED(getMaker(maker.Receive())) ||
      FAILED(getModel(model.Receive())) || FAILED(getCameraName(cameraName.Receive())) ||
      FAILED(getFromTime(fromTime.Receive())) || FAILED(getToTime(toTime.Receive())) ||
      FAILED(getWidth(&width)) || FAILED(getHeight(&height)) || FAILED(getModelID(&modelId)))
    return COMERR_CREATE_READER;
  return file.SetBasicInfo(type, maker, model, cameraName, fromTime, toTime, width, height, modelId);
}

std::uint32_t CKesReadRecordFile::ConvertOlderRecord(bool audio) {
  const bool needVideo = !DecodedVideoReady();
  const bool needAudio = audio && !AudioDecoded();
  if (!needVideo && !needAudio) return 0;
  CMpeg4FileConverter converter;
  const std::wstring source = m_parser.Path();
  // A conversion of all frames writes the audio beside the video; a key-frame one writes
  // none, so its audio comes from a conversion of its own.
  const bool together = needVideo && needAudio && !m_iFrameSampling;
  if (needVideo) {
    m_decodeIndexMap.clear();
    const std::wstring audioOut = together ? m_decodedAudioPath : std::wstring();
    if (!converter.Convert(m_decodedVideoPath, audioOut, source, m_iFrameSampling))
      return COMERR_UNEXPECTED;
    m_videoPartial = false;
    if (together) MarkOlderAudioDone();
    // Source frames map onto the converted ones; without the map the frames answer as stored.
    RecordFileParser converted;
    std::uint32_t outputs = 0;
    if (converted.Open(m_decodedVideoPath) == 0) outputs = converted.FrameCount(KES_RECORD_FILE_FRAME_TYPE_VIDEO);
    converted.Close();
    DecodeIndexMap map;
    std::uint32_t frames = 0;
    if (CMpeg4FileConverter::MapSourceFrames(source, m_iFrameSampling, outputs, map, frames)) {
      m_decodeIndexMap = std::move(map);
      m_sourceVideoFrames = frames;
    } else {
      m_sourceVideoFrames = outputs;
    }
  }
  if (needAudio && !together) {
    if (!converter.ConvertAudio(m_decodedAudioPath, source)) return COMERR_UNEXPECTED;
    MarkOlderAudioDone();
  }
  return 0;
}

void CKesReadRecordFile::MarkOlderAudioDone() {
  m_audioPartial = false;
  m_audioFile = FileHasData(m_decodedAudioPath);
  // An empty PCM file is a recording whose audio gave nothing: done, without a file.
  if (!m_audioFile) platform::RemoveFile(platform::FsPath(m_decodedAudioPath));
  m_audioDone = true;
}
