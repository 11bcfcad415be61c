// The rewrite of an existing record file: what it holds is read back and added to the new
// recording, so that adding option records to a file loses none of its frames or times.
#include "recordstore/CKesWriteRecordBase.h"

#include "recordstore/KesReadRecordFile.h"
#include "recordstore/RecordStoreCodes.h"

namespace {

constexpr std::uint64_t kRecordHead = 6;
constexpr std::uint64_t kTimeRecordHead = 8;
constexpr std::uint64_t kTimeSize = 8;
constexpr std::uint64_t kEntrySize = 8;

// One option record through a stream on new global memory, as a caller of the reader gets it.
HRESULT ReadOptionRecord(IKesReadRecordFile* reader, ULONG index, std::vector<std::uint8_t>& bytes) {
  platform::CComPtr<IStream> stream;
  if (const HRESULT hr = CreateStreamOnHGlobal(nullptr, 1, stream.Receive()); FAILED(hr)) return hr;
  IStream* raw = stream.Get();
  if (const HRESULT hr = reader->getOptionInfo(index, &raw); FAILED(hr)) return hr;
  STATSTG stat{};
  if (const HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME); FAILED(hr)) return hr;
  if (stat.cbSize.QuadPart > 0xFFFFFFFFull) return StoreCodeToHResult(COMERR_BAD_FILE);
  bytes.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER start{};
  if (const HRESULT hr = stream->Seek(start, STREAM_SEEK_SET, nullptr); FAILED(hr)) return hr;
  ULONG read = 0;
  if (const HRESULT hr = stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read); FAILED(hr))
    return hr;
  bytes.resize(read);
  return S_OK;
}

HRESULT ReadBasicInformation(IKesReadRecordFile* reader, CKesWriteRecordBase::ExistingRecordFile& file) {
  KES_RECORD_FILE_CODEC_TYPE codec = KES_RECORD_FILE_CODEC_TYPE_NONE;
  if (const HRESULT hr = reader->getCodecType(&codec); FAILED(hr)) return hr;
  file.codecType = codec;
  auto& t = file.texts;
  for (const HRESULT hr : {reader->getType(t[0].Receive()), reader->getMaker(t[1].Receive()),
                           reader->getModel(t[2].Receive()), reader->getCameraName(t[3].Receive()),
                           reader->getFromTime(t[4].Receive()), reader->getToTime(t[5].Receive())}) {
    if (FAILED(hr)) return hr;
  }
  if (const HRESULT hr = reader->getHeight(&file.height); FAILED(hr)) return hr;
  if (const HRESULT hr = reader->getWidth(&file.width); FAILED(hr)) return hr;
  if (const HRESULT hr = reader->getModelID(&file.modelId); FAILED(hr)) return hr;
  ULONG count = 0;
  if (const HRESULT hr = reader->getOptionInfoCount(&count); FAILED(hr)) return hr;
  file.options.resize(count);
  for (ULONG i = 0; i < count; ++i) {
    if (const HRESULT hr = ReadOptionRecord(reader, i, file.options[i]); FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

std::uint32_t CKesWriteRecordBase::ReadExistingRecordFile(const std::wstring& path,
                                                          ExistingRecordFile& file) const {
  platform::CComPtr<IKesReadRecordFile> reader;
  if (FAILED(platform::CreateInstance(CLSID_KesReadRecordFile, reader))) return COMERR_CREATE_READER;
  const platform::CBstr text(path);
  HRESULT hr = reader->openRecordFile(text);
  if (SUCCEEDED(hr)) hr = ReadBasicInformation(reader, file);
  reader->closeRecordFile();
  if (FAILED(hr)) return static_cast<std::uint32_t>(hr);
  // The reader hands out video frames of motion-JPEG files only: every stream's frames and
  // the stored times come from the parser.
  if (const std::uint32_t code = file.frames.Open(path)) return code;

  // The rewritten file must stay describable by 32-bit offsets too.
  std::uint64_t bytes = 9 * kRecordHead + 3 * 4;
  for (const platform::CBstr& t : file.texts) bytes += 2ull * t.Length();
  for (const auto& option : file.options) bytes += kRecordHead + option.size();
  for (std::uint32_t t = 0; t < kRecordFileStreamCount; ++t) {
    for (std::uint32_t k = 0; k < file.frames.FrameCount(t); ++k) {
      FrameEntry entry;
      if (const std::uint32_t code = file.frames.GetFrameEntry(t, k, entry)) return code;
      bytes += entry.size + kEntrySize;
    }
    const RecordData times = file.frames.GetFrameTimeRecord(t);
    if (times.length)
      bytes += kTimeRecordHead + times.length + kTimeSize * m_streams[t].Count();
  }
  if (!Fits(bytes)) return COMERR_INVALID_ARGUMENT;
  return 0;
}

std::uint32_t CKesWriteRecordBase::AppendExistingRecordFile(ExistingRecordFile& file) {
  m_codecType = file.codecType;
  const auto& t = file.texts;
  if (const HRESULT hr = setBasicInfo(t[0], t[1], t[2], t[3], t[4], t[5], file.width, file.height,
                                      file.modelId);
      FAILED(hr))
    return static_cast<std::uint32_t>(hr);
  for (auto& option : file.options) {
    if (const HRESULT hr = appendOptionInfo(option.data(), static_cast<ULONG>(option.size())); FAILED(hr))
      return static_cast<std::uint32_t>(hr);
  }
  for (std::uint32_t type = 0; type < kRecordFileStreamCount; ++type) {
    const RecordData times = file.frames.GetFrameTimeRecord(type);
    if (times.length) {
      // The stored times belong to the file's frames: frames of the recording before them
      // get zero times (no time), so that each time stays with its frame.
      FrameTimeSlot& slot = m_frameTimes[type];
      const std::uint8_t none[kTimeSize] = {};
      while (slot.used < kTimeSize * m_streams[type].Count()) slot.Append(none, kTimeSize);
      slot.Append(times.data, times.length);
    }
    for (std::uint32_t k = 0; k < file.frames.FrameCount(type); ++k) {
      FrameEntry entry;
      const std::uint8_t* bytes = nullptr;
      if (const std::uint32_t code = file.frames.GetFrameEntry(type, k, entry)) return code;
      if (const std::uint32_t code = file.frames.GetFrameBytes(entry, bytes)) return code;
      if (const std::uint32_t code = StoreFrame(bytes, entry.size, type)) return code;
    }
  }
  file.frames.Close();
  return 0;
}
