/*
 * Serves a recording's descriptive fields, option records, frames and frame times to callers, and
 * keeps track of the decoded files that stand in for recordings in other codecs. Most calls pass
 * through one guard that takes the object's lock, requires an open file and turns store codes and
 * exceptions into an HRESULT. Opening a recording that already has a complete decoded motion-JPEG
 * file switches the parser to that file, while the source path, source frame count and index map
 * let callers go on using source frame numbers. A frame's time comes from the file when one is
 * stored, and otherwise from the start and end times in the file name.
 */
#include "recordstore/CKesReadRecordFile.h"

#include "platform/mapped_file.h"
#include "platform/text.h"
#include "platform/work_folder.h"
#include "recordstore/RecordStoreCodes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <optional>
#include <tuple>
#include <vector>

namespace {

constexpr std::uint16_t kTagModelId = 9;

// Written without a lock by any reader object; atomic so that the race is harmless.
std::atomic<ULONG> g_bufferSizeForEncodingToJpeg{2'097'152};

// The bodies below work in store codes, where 0 means success; this turns them into what the
// caller sees.
constexpr HRESULT Hr(std::uint32_t code) { return StoreCodeToHResult(code); }

// Writes a whole byte range into the caller's stream after setting its size, as frames and
// option records are handed out.
std::uint32_t WriteSized(IStream* stream, const std::uint8_t* data, std::uint32_t size) {
  ULARGE_INTEGER length;
  length.QuadPart = size;
  // SetSize cuts off what a longer earlier record left behind but does not move the stream's
  // position, so the write lands wherever the caller left it.
  if (FAILED(stream->SetSize(length))) return COMERR_STREAM;
  ULONG written = 0;
  // A short write counts as a failure too, so success means that the whole range arrived.
  if (FAILED(stream->Write(data, size, &written)) || written != size) return COMERR_STREAM;
  return 0;
}

// Reads count decimal digits from text[at]; the caller must have checked that the text reaches
// that far. "2024" builds up as 2, 20, 202, 2024. On failure value holds only the digits read so
// far.
bool ParseDigits(const std::wstring& text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    value = value * 10 + (text[i] - L'0');
  }
  return true;
}

// YYYYMMDDhhmmss at text[at] as local time; false when not digits or not representable.
bool ParseNameTime(const std::wstring& text, std::size_t at, std::time_t& out) {
  std::tm tm{};
  int year, month;
  if (!ParseDigits(text, at, 4, year) || !ParseDigits(text, at + 4, 2, month) ||
      !ParseDigits(text, at + 6, 2, tm.tm_mday) || !ParseDigits(text, at + 8, 2, tm.tm_hour) ||
      !ParseDigits(text, at + 10, 2, tm.tm_min) || !ParseDigits(text, at + 12, 2, tm.tm_sec))
    return false;
  // struct tm counts years from 1900 and months from 0, so 2024 and 03 become 124 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_isdst = -1;  // daylight saving as the system knows it
  // mktime carries over fields that are out of range instead of refusing them: month 13 becomes
  // January of the next year. Its failure value is -1, so the one second before the epoch is
  // refused as well.
  out = std::mktime(&tm);
  return out != static_cast<std::time_t>(-1);
}

}  // namespace

CKesReadRecordFile::CKesReadRecordFile() { m_parser.Initialize(); }

// The parser lets go of its file before the decoded files and the work folders are removed.
CKesReadRecordFile::~CKesReadRecordFile() {
  closeRecordFile();
  DeleteWorkFiles();
}

// Runs body under the lock with a file known to be open. The lock has to admit the same thread
// twice, because a decode holds it while it calls getters such as getModelID. No exception leaves
// here: all of them become COMERR_UNEXPECTED.
template <class Body>
HRESULT CKesReadRecordFile::Guarded(Body&& body) {
  KestraLib::CCriticalSectionLock lock(m_lock);
  try {
    if (!m_parser.IsOpen()) return Hr(COMERR_NOT_OPEN);
    return Hr(body());
  } catch (...) {
    return Hr(COMERR_UNEXPECTED);
  }
}

HRESULT CKesReadRecordFile::openRecordFile(BSTR bstrFilePath) {
  KestraLib::CCriticalSectionLock lock(m_lock);
  try {
    // Clears an earlier CancelDecode, which would otherwise stop the next decode before its first
    // frame.
    m_cancel = false;
    m_nameStretchRead = false;  // the zone may have changed since
    m_localTimes.Clear();
    const std::wstring path = platform::BstrToWide(bstrFilePath);
    // Decoded files belong to the recording they were decoded from.
    if (!m_parser.IsOpen()) SelectSource(path);
    // A code other than 0 is a failure and goes back to the caller as it is.
    if (const std::uint32_t code = m_parser.Open(path)) return Hr(code);
    // A file that needs decoding answers from its complete decoded motion-JPEG file once there
    // is one.
    if (m_parser.CodecType() != KES_RECORD_FILE_CODEC_TYPE_MJPEG && DecodedVideoReady()) {
      // The parser holds one file at a time, so the source is closed first. If the decoded file
      // then fails to open, the reader is left closed rather than falling back to the source.
      m_parser.Close();
      if (const std::uint32_t code = m_parser.Open(m_decodedVideoPath)) {
        m_parser.Close();
        return Hr(code);
      }
    }
    return S_OK;
  } catch (...) {
    m_parser.Close();
    return Hr(COMERR_UNEXPECTED);
  }
}

// Decoded files and their paths outlive the close, so opening the same recording again on this
// object can use them without another decode.
HRESULT CKesReadRecordFile::closeRecordFile() {
  KestraLib::CCriticalSectionLock lock(m_lock);
  m_parser.Close();
  return S_OK;
}

// The caller receives a newly allocated string, or null on any failure, as the output is cleared
// before the guard runs.
HRESULT CKesReadRecordFile::TextGetter(BSTR* out, std::uint16_t tag) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guarded([&]() -> std::uint32_t {
    BSTR text = platform::AllocBstr(m_parser.GetTextRecord(tag));
    // A failed allocation is thrown so that the guard reports it like other unexpected errors.
    if (!text) throw std::bad_alloc();
    *out = text;
    return 0;
  });
}

// The number passed by each of these getters is the tag of the text record in the file.
HRESULT CKesReadRecordFile::getType(BSTR* p) { return TextGetter(p, 1); }
HRESULT CKesReadRecordFile::getMaker(BSTR* p) { return TextGetter(p, 2); }
HRESULT CKesReadRecordFile::getModel(BSTR* p) { return TextGetter(p, 3); }
HRESULT CKesReadRecordFile::getCameraName(BSTR* p) { return TextGetter(p, 4); }
HRESULT CKesReadRecordFile::getFromTime(BSTR* p) { return TextGetter(p, 5); }
HRESULT CKesReadRecordFile::getToTime(BSTR* p) { return TextGetter(p, 6); }

// get is a plain function pointer, so the lambdas passed in cannot capture anything and see only
// the parser they are given. The output stays 0 on failure.
HRESULT CKesReadRecordFile::NumberGetter(ULONG* out, std::uint32_t (*get)(const RecordFileParser&)) {
  if (!out) return E_POINTER;
  *out = 0;
  return Guarded([&]() -> std::uint32_t {
    *out = get(m_parser);
    return 0;
  });
}

HRESULT CKesReadRecordFile::getHeight(ULONG* p) {
  return NumberGetter(p, [](const RecordFileParser& f) { return f.GetHeight(); });
}
HRESULT CKesReadRecordFile::getWidth(ULONG* p) {
  return NumberGetter(p, [](const RecordFileParser& f) { return f.GetWidth(); });
}
HRESULT CKesReadRecordFile::getModelID(ULONG* p) {
  return NumberGetter(p, [](const RecordFileParser& f) { return f.GetUInt32Record(kTagModelId); });
}
HRESULT CKesReadRecordFile::getOptionInfoCount(ULONG* p) {
  return NumberGetter(p, [](const RecordFileParser& f) { return f.OptionCount(); });
}

// Answers for the file being served, so a decoded recording reports motion-JPEG here and not its
// source codec.
HRESULT CKesReadRecordFile::getCodecType(KES_RECORD_FILE_CODEC_TYPE* p) {
  if (!p) return E_POINTER;
  *p = KES_RECORD_FILE_CODEC_TYPE_NONE;
  return Guarded([&]() -> std::uint32_t {
    *p = static_cast<KES_RECORD_FILE_CODEC_TYPE>(m_parser.CodecType());
    return 0;
  });
}

HRESULT CKesReadRecordFile::getFrameNum(ULONG* pdwFrameNum, KES_RECORD_FILE_FRAME_TYPE frameType) {
  if (!pdwFrameNum) return E_POINTER;
  *pdwFrameNum = 0;
  return Guarded([&]() -> std::uint32_t {
    const auto type = static_cast<std::uint32_t>(frameType);
    // The type becomes a stream number for the parser, so values outside the known streams stop
    // here.
    if (type >= kRecordFileStreamCount) return COMERR_INVALID_ARGUMENT;
    *pdwFrameNum = m_parser.FrameCount(type);
    return 0;
  });
}

// The caller supplies the stream; none is created here. The index is checked first, so one past
// the end gives COMERR_OUT_OF_RANGE even without a stream.
HRESULT CKesReadRecordFile::getOptionInfo(ULONG dwIndex, IStream** ppclsOptionInfo) {
  return Guarded([&]() -> std::uint32_t {
    const auto record = m_parser.GetOptionRecord(dwIndex);
    if (!record) return COMERR_OUT_OF_RANGE;
    if (!ppclsOptionInfo || !*ppclsOptionInfo) return COMERR_INVALID_ARGUMENT;
    return WriteSized(*ppclsOptionInfo, record->data, record->length);
  });
}

// On failure the size is left untouched, unlike the getters that clear their output first.
HRESULT CKesReadRecordFile::getFrameSize(ULONG dwFrameIndex, ULONG* pdwFrameSize,
                                         KES_RECORD_FILE_FRAME_TYPE frameType) {
  if (!pdwFrameSize) return E_POINTER;
  return Guarded([&]() -> std::uint32_t {
    const auto type = static_cast<std::uint32_t>(frameType);
    if (type >= kRecordFileStreamCount) return COMERR_INVALID_ARGUMENT;
    FrameEntry entry;
    if (const std::uint32_t code = m_parser.GetFrameEntry(type, dwFrameIndex, entry)) return code;
    *pdwFrameSize = entry.size;
    return 0;
  });
}

// Video gives one JPEG frame, while audio gives the whole decoded PCM file whatever the index. The
// time text is allocated only after the data has been written, so a failed call hands out no
// string that needs freeing.
HRESULT CKesReadRecordFile::getFrameData(ULONG dwFrameIndex, KES_RECORD_FILE_FRAME_TYPE frameType,
                                         IStream** ppclsRecordFrameDataStream,
                                         BSTR* pbstrRecordFrameDataDateTime, ULONG* pdwResultIndex) {
  return Guarded([&]() -> std::uint32_t {
    const auto type = static_cast<std::uint32_t>(frameType);
    // Frames of the other codecs come out only once decoded into a motion-JPEG file.
    if (m_parser.CodecType() != KES_RECORD_FILE_CODEC_TYPE_MJPEG ||
        frameType == KES_RECORD_FILE_FRAME_TYPE_NONE || frameType == KES_RECORD_FILE_FRAME_TYPE_ALL)
      return COMERR_UNEXPECTED;
    if (type >= kRecordFileStreamCount) return COMERR_INVALID_ARGUMENT;
    IStream* stream = ppclsRecordFrameDataStream ? *ppclsRecordFrameDataStream : nullptr;
    std::uint32_t frame = dwFrameIndex, result = dwFrameIndex;
    CTimeDigits time;
    if (type == KES_RECORD_FILE_FRAME_TYPE_VIDEO) {
      // frame is the position in the served file and result the source frame it answers for. The
      // result index is stored at once, so the caller has it even when the read below fails.
      std::tie(frame, result) = MapFrameIndex(dwFrameIndex);
      if (pdwResultIndex) *pdwResultIndex = result;
      // A seek's index entry is seldom in the cache: its load overlaps the time text, which
      // depends on nothing the frame's read changes.
      m_parser.PrefetchFrameEntry(0, frame);
      if (pbstrRecordFrameDataDateTime) AnsweredTime(type, dwFrameIndex, frame, result, time);
      FrameEntry entry;
      if (const std::uint32_t code = m_parser.GetFrameEntry(0, frame, entry)) return code;
      if (!stream) return COMERR_INVALID_ARGUMENT;
      if (const std::uint32_t code = WriteFrameToStream(entry, stream)) return code;
    } else if (const std::uint32_t code = CopyFileToStream(m_decodedAudioPath, stream)) {
      return code;
    } else if (pbstrRecordFrameDataDateTime) {
      AnsweredTime(type, dwFrameIndex, frame, result, time);
    }
    if (pbstrRecordFrameDataDateTime) {
      // When no time is known the length is 0, and the caller gets an empty string rather than
      // null.
      BSTR text = SysAllocStringLen(time.text, time.length);
      if (!text) throw std::bad_alloc();
      *pbstrRecordFrameDataDateTime = text;
    }
    return 0;
  });
}

// One value shared by all readers in the process, read when a decode starts. Requests are brought
// into 512 KiB to 16 MiB without an error: 100,000 becomes 524,288.
HRESULT CKesReadRecordFile::setBufferSizeForEncodingToJpeg(ULONG bufferSizeInBytes) {
  const ULONG size = std::clamp<ULONG>(bufferSizeInBytes, 524'288, 16'777'216);
  g_bufferSizeForEncodingToJpeg.store(size, std::memory_order_relaxed);
  return S_OK;
}

// Takes no lock on purpose: a decode holds it from start to end, so waiting for it here would
// cancel nothing. The decode loops look at the flag before each frame.
HRESULT CKesReadRecordFile::CancelDecode() {
  m_cancel = true;
  return S_OK;
}

ULONG CKesReadRecordFile::BufferSizeForEncodingToJpeg() {
  return g_bufferSizeForEncodingToJpeg.load(std::memory_order_relaxed);
}

// Bypasses the guard, so it answers from the parser even when no file is open.
HRESULT CKesReadRecordFile::GetVersionNumber(ULONG* version) {
  if (!version) return E_POINTER;
  KestraLib::CCriticalSectionLock lock(m_lock);
  *version = m_parser.VersionNumber();
  return S_OK;
}

// The pair is the frame in the served file and the source frame it stands for. An index without an
// entry stands for itself, so with an empty map 7 gives (7, 7).
std::pair<std::uint32_t, std::uint32_t> CKesReadRecordFile::MapFrameIndex(std::uint32_t index) const {
  const auto it = m_decodeIndexMap.find(index);
  return it == m_decodeIndexMap.end() ? std::make_pair(index, index) : it->second;
}

std::uint32_t CKesReadRecordFile::GetFrameBytes(const FrameEntry& entry, const std::uint8_t*& bytes) {
  return m_parser.GetFrameBytes(entry, bytes);
}

// The frame goes into the stream as SetSize to its size and a Write at the stream's position
// would put it. A stream over global memory takes it with one read of the file straight
// into its block, the cheapest copy there is; any other stream is written from the mapped
// views.
std::uint32_t CKesReadRecordFile::WriteFrameToStream(const FrameEntry& entry, IStream* stream) {
  // Kept apart from the HRESULT so that a failed file read is not reported as a stream error.
  std::uint32_t readCode = 0;
  const HRESULT hr = platform::WriteSizedInPlace(stream, entry.size, [&](BYTE* at) {
    readCode = m_parser.ReadFrame(entry, at);
    return readCode == 0;
  });
  // This result means the stream offers no memory block to fill, so the frame takes the ordinary
  // write.
  if (hr == E_NOINTERFACE) {
    const std::uint8_t* bytes = nullptr;
    if (const std::uint32_t code = GetFrameBytes(entry, bytes)) return code;
    return WriteSized(stream, bytes, entry.size);
  }
  if (readCode != 0) return readCode;
  return FAILED(hr) ? std::uint32_t{COMERR_STREAM} : 0u;
}

std::uint32_t CKesReadRecordFile::CopyFileToStream(const std::wstring& path, IStream* stream) const {
  if (!stream) return COMERR_INVALID_ARGUMENT;
  if (path.empty()) return COMERR_NOT_EXIST;
  platform::CReadOnlyFile file;
  switch (file.Open(platform::WideToUtf8(path))) {
    case platform::CReadOnlyFile::OpenResult::Ok: break;
    case platform::CReadOnlyFile::OpenResult::NotFound: return COMERR_NOT_EXIST;
    case platform::CReadOnlyFile::OpenResult::Failed: return COMERR_CANNOT_OPEN;
  }
  // An empty file holds no audio, and IStream::Write takes a 32-bit count, so larger files are
  // refused before memory is set aside for them.
  if (file.Size() == 0 || file.Size() > UINT32_MAX) return COMERR_BAD_FILE;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
  if (!file.ReadAt(0, bytes.data(), bytes.size())) return COMERR_BAD_FILE;
  ULONG written = 0;
  const auto size = static_cast<ULONG>(bytes.size());
  if (FAILED(stream->Write(bytes.data(), size, &written)) || written != size) return COMERR_STREAM;
  return 0;
}

// A stored time answers when it is valid and set; else the file-name stretch.
bool CKesReadRecordFile::StoredTime(std::uint32_t frameType, std::uint32_t index, CTimeDigits& out) const {
  const auto time = m_parser.GetFrameTime(frameType, index);
  // Both parts zero means no time was set; midnight on a real date still counts, since its date is
  // not zero.
  if (!time || !time->IsValid() || (time->msOfDay == 0 && time->date == 0)) return false;
  time->ToDigits(out.text);
  // Fourteen digits for date and time, then three for milliseconds.
  out.length = 17;
  return true;
}

// The fallback spreads the served file's own name times over its own frame count, which suits a
// file that is not standing in for another.
void CKesReadRecordFile::FrameTime(std::uint32_t frameType, std::uint32_t index, CTimeDigits& out) const {
  if (!StoredTime(frameType, index, out))
    CachedSpreadTime(m_parser.Path(), m_parser.FrameCount(frameType), index, out);
}

// The decode stamps each JPEG with this text. An empty text for the first picture makes it write
// the whole file without times.
std::wstring CKesReadRecordFile::FrameTimeText(std::uint32_t frameType, std::uint32_t index) const {
  CTimeDigits time;
  FrameTime(frameType, index, time);
  return std::wstring(time.text, time.text + time.length);
}

// True while the open file is the decoded copy of a different source recording. A decoded file
// that was itself opened as the source does not count.
bool CKesReadRecordFile::ServesDecodedVideo() const {
  return !m_decodedVideoPath.empty() && m_parser.Path() == m_decodedVideoPath &&
         m_sourcePath != m_decodedVideoPath;
}

// A decoded video can hold fewer frames than its source, so spreading over its own count would
// shift the times. The stored time is looked up by decoded frame, but the fallback uses the
// source's name, frame count and frame number.
void CKesReadRecordFile::AnsweredTime(std::uint32_t frameType, std::uint32_t index, std::uint32_t frame,
                                      std::uint32_t result, CTimeDigits& out) const {
  if (frameType != KES_RECORD_FILE_FRAME_TYPE_VIDEO || !ServesDecodedVideo()) return FrameTime(frameType, index, out);
  if (!StoredTime(frameType, frame, out)) CachedSpreadTime(m_sourcePath, m_sourceVideoFrames, result, out);
}

// Expects a file name that begins with 14 digits, any one character and 14 more digits; whatever
// follows is ignored. 20240301100000-20240301101000 gives a span of 600 seconds.
std::optional<CKesReadRecordFile::CNameStretch> CKesReadRecordFile::NameStretch(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L'/');
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  CNameStretch stretch;
  if (name.size() < 29 || !ParseNameTime(name, 0, stretch.start) || !ParseNameTime(name, 15, stretch.end))
    return std::nullopt;
  stretch.span = std::floor(std::difftime(stretch.end, stretch.start));
  // Equal or reversed times still give a usable stretch of one second.
  if (stretch.span <= 0) stretch.span = 1;
  return stretch;
}

// Places frame index evenly along the stretch. With a span of 600 s and 1200 frames, frame 301
// gives x = 150.5, which is the start plus 150 s and 500 ms. The out buffer needs room for 17
// characters, and localTimes may be null to convert without the cache.
bool CKesReadRecordFile::SpreadTime(const CNameStretch& stretch, std::uint32_t frameCount, std::uint32_t index,
                                    CLocalTimes* localTimes, char16_t* out) {
  // A count of 0 is taken as 1 to keep the division defined.
  const double n = frameCount == 0 ? 1 : frameCount;
  const double x = stretch.span / n * index;
  const std::time_t at = stretch.start + static_cast<std::time_t>(std::floor(x));
  CLocalTimes::Fields local{};
  const bool converted = localTimes ? localTimes->Get(at, local) : CLocalTimes::FromLocaltime(at, local);
  // Names whose fields roll over into years outside 1000-9999 give no 14-digit time.
  if (!converted || local.year < 1000 || local.year > 9999) return false;
  // Formatted here: strftime sets the zone up again (a stat of the zone file) on every
  // call, and this runs for every frame handed out.
  WriteTimeDigits(static_cast<int>(local.year), local.month, local.day, local.hour, local.minute, local.second,
                  static_cast<int>(static_cast<long long>(x * 1000) % 1000), out);
  return true;
}

// Uses no state of the object: the name is parsed again on each call, and a name without a stretch
// gives an empty text.
std::wstring CKesReadRecordFile::SpreadTimeText(const std::wstring& path, std::uint32_t frameCount,
                                                std::uint32_t index) {
  const auto stretch = NameStretch(path);
  char16_t digits[17];
  if (!stretch || !SpreadTime(*stretch, frameCount, index, nullptr, digits)) return {};
  return std::wstring(digits, digits + 17);
}

// Remembers the stretch for one path at a time. A name that gives none is remembered as well,
// because m_nameStretchRead is separate from the optional, so it is not parsed again for every
// frame.
void CKesReadRecordFile::CachedSpreadTime(const std::wstring& path, std::uint32_t frameCount, std::uint32_t index,
                                          CTimeDigits& out) const {
  // The name's times are read once a file: mktime sets the zone up again on every call.
  if (!m_nameStretchRead || m_nameStretchPath != path) {
    m_nameStretch = NameStretch(path);
    m_nameStretchPath = path;
    m_nameStretchRead = true;
  }
  // Length 0 tells the caller that there is no time; the digits then mean nothing.
  out.length = m_nameStretch && SpreadTime(*m_nameStretch, frameCount, index, &m_localTimes, out.text) ? 17 : 0;
}

// Covers the current recording and those set aside in m_otherSources when this object moved to
// another source. The folders are released last, once the files in them have been removed.
void CKesReadRecordFile::DeleteWorkFiles() {
  for (const std::wstring& file : {m_decodedVideoPath, m_decodedAudioPath}) {
    if (!file.empty()) platform::RemoveFile(platform::WideToUtf8(file));
  }
  for (const auto& [source, files] : m_otherSources) {
    for (const std::wstring& file : {files.video, files.audio})
      if (!file.empty()) platform::RemoveFile(platform::WideToUtf8(file));
  }
  m_parser.ReleaseWorkFolders();
}
