/*
 * Builds a recording in memory and writes it out in one pass. The append methods take m_lock,
 * check that a recording is open and test the projected size before they change anything. Header
 * records are tag, length and data; frames go into chunked streams and their times into slots,
 * both kept by frame type. The 224 body writer then emits codec tag, version, header length,
 * header, time records, frame counts, frames and index in that order. Its size helpers must agree
 * byte for byte with its write helpers, because lengths and offsets are written before the data
 * they describe.
 */
#include "recordstore/CKesWriteRecordBase.h"

#include "platform/bytes.h"
#include "platform/text.h"
#include "recordstore/CFuseFile.h"
#include "recordstore/RecordStoreCodes.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t kTagFrameTime = 10;
constexpr std::uint16_t kTagOption = 255;
constexpr std::uint32_t kRecordHead = 6;      // uint16 tag, uint32 length
constexpr std::uint32_t kTimeRecordHead = 8;  // record head and the uint16 frame type
constexpr std::uint32_t kTimeSize = 8;
constexpr std::uint32_t kEntrySize = 8;
// Must stay a multiple of kEntrySize, because WriteIndex flushes on exact equality; 65536 / 8
// gives 8192 entries a piece.
constexpr std::size_t kIndexPiece = 64 * 1024;

// Room for more bytes in v, its capacity doubling from room.
void MakeRoom(std::vector<std::uint8_t>& v, std::size_t more, std::size_t room) {
  // Reserving the doubled capacity rather than the exact need keeps many small appends cheap. With
  // size 100, capacity 128 and 50 more bytes, 28 free bytes are too few, so the capacity becomes
  // 256. The room must not be zero, or doubling an empty vector's capacity would never end.
  std::size_t capacity = std::max(v.capacity(), room);
  while (capacity - v.size() < more) capacity *= 2;
  v.reserve(capacity);
}

// Each tag has exactly four characters, since WriteCodecAndVersion writes four bytes without
// measuring. Other codec values, NONE among them, give nullptr.
const char* CodecTag(int codec) {
  switch (codec) {
    case KES_RECORD_FILE_CODEC_TYPE_MJPEG: return "JPEG";
    case KES_RECORD_FILE_CODEC_TYPE_MPEG4: return "MPEG";
    case KES_RECORD_FILE_CODEC_TYPE_H264: return "H264";
    default: return nullptr;
  }
}

}  // namespace

// --- FrameStream ------------------------------------------------------------------------

FrameStream::FrameStream() { chunks.emplace_back(new std::uint8_t[kChunkSize]); }

// Growing here, from 64 entries and then by doubling, means the later push_back in AddSize needs
// no allocation and cannot fail after frame bytes have been copied.
void FrameStream::ReserveSize() {
  if (sizes.size() == sizes.capacity()) sizes.reserve(std::max<std::size_t>(64, 2 * sizes.capacity()));
}

// Keeps total equal to the sum of sizes, which FrameBytes relies on. Call ReserveSize beforehand.
void FrameStream::AddSize(std::uint32_t size) {
  sizes.push_back(size);
  total += size;
}

void FrameStream::Append(const std::uint8_t* data, std::uint32_t size) {
  // Everything that can fail comes first: the new chunks and the room for the size.
  ReserveSize();
  const std::uint64_t room = kChunkSize - used;
  // Rounds up to whole chunks. With 10 bytes left in the current chunk, a frame of kChunkSize + 11
  // bytes leaves kChunkSize + 1 over and needs two more. The 64-bit room makes the sum 64-bit too,
  // so it cannot wrap for a large frame.
  const std::size_t extra = size > room ? static_cast<std::size_t>((size - room + kChunkSize - 1) / kChunkSize) : 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> fresh;
  fresh.reserve(extra);
  for (std::size_t i = 0; i < extra; ++i) fresh.emplace_back(new std::uint8_t[kChunkSize]);
  // With the pointer capacity secured, the push_back calls in the copy loop cannot throw, so a
  // failed append leaves the stream as it was.
  if (chunks.capacity() < chunks.size() + extra)
    chunks.reserve(std::max(2 * chunks.capacity(), chunks.size() + extra));

  std::size_t next = 0;
  std::uint32_t left = size;
  while (left > 0) {
    // A new chunk is taken only while bytes are still waiting. A frame that ends exactly at a
    // chunk's end leaves used at kChunkSize, and that chunk is not yet counted in fullChunks. So
    // fullChunks stays the index of the last chunk.
    if (used == kChunkSize) {
      chunks.push_back(std::move(fresh[next++]));
      ++fullChunks;
      used = 0;
    }
    const std::uint32_t piece = std::min(left, kChunkSize - used);
    std::memcpy(chunks.back().get() + used, data, piece);
    used += piece;
    data += piece;
    left -= piece;
  }
  AddSize(size);
}

// The first chunk is kept because Append writes through chunks.back() without checking for an
// empty list.
void FrameStream::Reset() {
  chunks.resize(1);
  fullChunks = 0;
  used = 0;
  sizes = {};
  total = 0;
}

HRESULT FrameStream::WriteTo(CFuseFile& target) const {
  for (std::uint32_t i = 0; i < fullChunks; ++i) {
    if (const HRESULT hr = target.Write(chunks[i].get(), kChunkSize); FAILED(hr)) return hr;
  }
  // The last chunk is written up to used, even when it happens to be full; an empty stream writes
  // nothing and succeeds.
  return used ? target.Write(chunks[fullChunks].get(), used) : S_OK;
}

// --- FrameTimeSlot ----------------------------------------------------------------------

void FrameTimeSlot::Reserve(std::uint32_t length) {
  // The buffer's size is the room available and used is the part filled, so the spare room is
  // their difference. Growth starts from at least 8 bytes, as a slot reset with no room could not
  // grow by doubling zero.
  if (buffer.size() - used >= length) return;
  std::size_t size = std::max<std::size_t>(buffer.size(), kTimeSize);
  while (size - used < length) size *= 2;
  buffer.resize(size);
}

void FrameTimeSlot::Append(const std::uint8_t* times, std::uint32_t length) {
  Reserve(length);
  // When the caller has already reserved the room, this copy involves no allocation and cannot
  // fail.
  std::memcpy(buffer.data() + used, times, length);
  used += length;
}

void FrameTimeSlot::Reset(std::uint32_t room) {
  // The slot's old times are overwritten with zeros and its size drops back to room; shrink_to_fit
  // then asks for the surplus memory to be released.
  buffer.assign(room, 0);
  buffer.shrink_to_fit();
  used = 0;
}

// --- CKesWriteRecordBase ----------------------------------------------------------------

CKesWriteRecordBase::CKesWriteRecordBase() { ResetRecording(); }

HRESULT CKesWriteRecordBase::Initialize() {
  // No process-wide locale is set: texts are converted explicitly.
  ResetRecording();
  return S_OK;
}

void CKesWriteRecordBase::ResetRecording() {
  m_codecType = KES_RECORD_FILE_CODEC_TYPE_NONE;
  m_header = {};
  m_header.reserve(kHeaderRoom);
  // The first two frame types get room for times at once; the others start empty and grow with
  // their first timed frame.
  for (std::uint32_t t = 0; t < kRecordFileStreamCount; ++t) m_frameTimes[t].Reset(t < 2 ? kTimeRoom : 0);
  for (FrameStream& stream : m_streams) stream.Reset();
  m_open = false;
  m_existing = false;
}

bool CKesWriteRecordBase::RecordFrameTime(BSTR text, ::RecordFrameTime& time) {
  // The text must be exactly 17 digits: year 4, month, day, hour, minute and second 2 each,
  // millisecond 3. On false, time is left unchanged.
  if (!text || SysStringLen(text) != 17) return false;
  bool valid = true;
  auto field = [&](int at, int width) {
    int value = 0;
    for (int i = at; i < at + width; ++i) {
      // A character that is not a digit only clears valid and the sum runs on; with at most four
      // characters a field, the meaningless value still fits an int.
      if (text[i] < u'0' || text[i] > u'9') valid = false;
      value = value * 10 + (text[i] - u'0');
    }
    return value;
  };
  const int year = field(0, 4), month = field(4, 2), day = field(6, 2);
  const int hour = field(8, 2), minute = field(10, 2), second = field(12, 2);
  const int millisecond = field(14, 3);
  if (!valid || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 59 || millisecond > 999)
    return false;
  // "20240315143005250" gives 50400000 + 1800000 + 5000 + 250 = 52205250. The largest accepted
  // time, 86399999, fits easily.
  time.msOfDay = static_cast<std::uint32_t>(hour * 3'600'000 + minute * 60'000 + second * 1000 + millisecond);
  // Year, month and day are packed so that dates compare in calendar order as plain integers;
  // 2024, 3, 15 becomes 0x07E8030F.
  time.date = static_cast<std::uint32_t>(year) << 16 | static_cast<std::uint32_t>(month) << 8 |
              static_cast<std::uint32_t>(day);
  return true;
}

std::uint32_t CKesWriteRecordBase::CheckOpenArguments(BSTR path, KES_RECORD_FILE_CODEC_TYPE codec,
                                                      std::wstring& out) {
  // A codec type without a codec tag would make a file that no reader accepts.
  if (SysStringLen(path) == 0 || !IsKnownCodec(codec)) return COMERR_INVALID_ARGUMENT;
  std::wstring wide = platform::BstrToWide(path);
  const std::size_t slash = wide.find_last_of(L'/');
  // A bare file name is refused, not taken as relative to the current folder.
  if (slash == std::wstring::npos) return COMERR_NOT_EXIST;
  // For "/a.rec" the slash is at 0 and the part before it would be empty, so the root is named
  // explicitly.
  const std::wstring folder = slash == 0 ? std::wstring(L"/") : wide.substr(0, slash);
  std::error_code error;
  // The error_code overload reports a failed lookup as false instead of throwing, so a folder that
  // cannot be examined counts as missing.
  if (!std::filesystem::is_directory(platform::WideToUtf8(folder), error)) return COMERR_NOT_EXIST;
  out = std::move(wide);
  return 0;
}

bool CKesWriteRecordBase::FileExists(const std::wstring& path) {
  std::error_code error;
  // Links are followed, so a link that leads nowhere counts as absent, as does a path whose lookup
  // fails.
  return std::filesystem::exists(platform::WideToUtf8(path), error);
}

// Tag, length and data are little-endian with no padding, and the length leaves out the 6-byte
// head: a 4-byte value takes 10 bytes. Room is made first so a record is never half added. That
// may move the buffer, so data must not point into it. Callers check the size limit.
void CKesWriteRecordBase::AppendTlvRecord(const void* data, std::uint32_t length, std::uint16_t tag) {
  std::vector<std::uint8_t>& records = RecordBuffer();
  MakeRoom(records, kRecordHead + std::size_t{length}, kHeaderRoom);
  std::uint8_t head[kRecordHead];
  platform::StoreLe16(head, tag);
  platform::StoreLe32(head + 2, length);
  records.insert(records.end(), head, head + kRecordHead);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (length) records.insert(records.end(), bytes, bytes + length);
}

// The milliseconds come before the date. The frame type indexes the array unchecked, so callers
// must have tested its range.
void CKesWriteRecordBase::AppendFrameTime224(std::uint32_t frameType, const ::RecordFrameTime& time) {
  std::uint8_t bytes[kTimeSize];
  platform::StoreLe32(bytes, time.msOfDay);
  platform::StoreLe32(bytes + 4, time.date);
  m_frameTimes[frameType].Append(bytes, kTimeSize);
}

HRESULT CKesWriteRecordBase::setBasicInfo(BSTR bstrType, BSTR bstrMaker, BSTR bstrModel,
                                          BSTR bstrCameraName, BSTR bstrFromTime, BSTR bstrToTime,
                                          ULONG dwWidth, ULONG dwHeight, ULONG dwModelID) {
  KestraLib::CCriticalSectionLock lock(m_lock);
  try {
    if (!m_open) return StoreCodeToHResult(COMERR_NOT_OPEN);
    if (m_existing) return StoreCodeToHResult(COMERR_EXISTING);
    const BSTR texts[6] = {bstrType, bstrMaker, bstrModel, bstrCameraName, bstrFromTime, bstrToTime};
    // Nine heads and three 4-byte numbers make 66 bytes, plus two for each UTF-16 unit; texts of
    // 40 units in all need 146. The 64-bit sum cannot wrap, and null texts add nothing.
    std::uint64_t bytes = 9 * kRecordHead + 3 * 4;
    for (BSTR text : texts) bytes += 2ull * SysStringLen(text);
    if (!Fits(bytes)) return StoreCodeToHResult(COMERR_INVALID_ARGUMENT);
    // Room for all nine records first, so that they are added whole or not at all.
    MakeRoom(RecordBuffer(), static_cast<std::size_t>(bytes), kHeaderRoom);
    std::vector<std::uint8_t> utf16;
    for (std::uint16_t tag = 1; tag <= 6; ++tag) {
      const std::u16string_view text = platform::BstrView(texts[tag - 1]);
      utf16.resize(2 * text.size());
      // Units are stored one by one to fix the byte order whatever the machine's own, without a
      // terminator; the record length marks the end.
      for (std::size_t i = 0; i < text.size(); ++i) platform::StoreLe16(utf16.data() + 2 * i, text[i]);
      AppendTlvRecord(utf16.data(), static_cast<std::uint32_t>(utf16.size()), tag);
    }
    // Height comes before width here, the reverse of the parameter order.
    const ULONG numbers[3] = {dwHeight, dwWidth, dwModelID};  // tags 7, 8, 9
    for (std::uint16_t tag = 7; tag <= 9; ++tag) {
      std::uint8_t value[4];
      platform::StoreLe32(value, numbers[tag - 7]);
      AppendTlvRecord(value, 4, tag);
    }
    return S_OK;
  } catch (...) {
    return StoreCodeToHResult(COMERR_UNEXPECTED);
  }
}

HRESULT CKesWriteRecordBase::appendOptionInfo(unsigned char* pbytOptionInfo, ULONG dwDataSize) {
  KestraLib::CCriticalSectionLock lock(m_lock);
  try {
    // An empty option is a successful no-op even when no recording is open, because this test
    // comes first.
    if (dwDataSize == 0) return S_OK;
    if (!m_open) return StoreCodeToHResult(COMERR_NOT_OPEN);
    if (!pbytOptionInfo) return StoreCodeToHResult(COMERR_INVALID_ARGUMENT);
    // m_existing is not tested, so options are accepted where setBasicInfo and the frame methods
    // return COMERR_EXISTING.
    if (!Fits(std::uint64_t{kRecordHead} + dwDataSize)) return StoreCodeToHResult(COMERR_INVALID_ARGUMENT);
    AppendTlvRecord(pbytOptionInfo, dwDataSize, kTagOption);
    return S_OK;
  } catch (...) {
    return StoreCodeToHResult(COMERR_UNEXPECTED);
  }
}

HRESULT CKesWriteRecordBase::appendFrame(unsigned char* pbytFrame, ULONG dwDataSize,
                                         KES_RECORD_FILE_FRAME_TYPE frameType) {
  KestraLib::CCriticalSectionLock lock(m_lock);
  try {
    if (dwDataSize == 0) return S_OK;
    if (!m_open) return StoreCodeToHResult(COMERR_NOT_OPEN);
    if (m_existing) return StoreCodeToHResult(COMERR_EXISTING);
    // As an unsigned value, a negative frame type becomes very large, so one comparison rejects
    // both ends of the range.
    const auto type = static_cast<std::uint32_t>(frameType);
    if (!pbytFrame || type >= kRecordFileStreamCount) return StoreCodeToHResult(COMERR_INVALID_ARGUMENT);
    // A frame that would carry the file past what 32-bit offsets describe is refused; the
    // recording stays open so that the caller can close it and go on in a new file.
    if (!Fits(std::uint64_t{dwDataSize} + kEntrySize)) return StoreCodeToHResult(COMERR_INVALID_ARGUMENT);
    return StoreCodeToHResult(StoreFrame(pbytFrame, dwDataSize, type));
  } catch (...) {
    return StoreCodeToHResult(COMERR_UNEXPECTED);
  }
}

HRESULT CKesWriteRecordBase::appendFrameWithTime(unsigned char* pbytFrame, ULONG dwDataSize,
                                                 KES_RECORD_FILE_FRAME_TYPE frameType,
                                                 BSTR bstrFrameTime) {
  KestraLib::CCriticalSectionLock lock(m_lock);
  try {
    if (!m_open) return StoreCodeToHResult(COMERR_NOT_OPEN);
    if (m_existing) return StoreCodeToHResult(COMERR_EXISTING);
    if (!pbytFrame) return StoreCodeToHResult(COMERR_INVALID_ARGUMENT);
    // Unlike in appendFrame, an empty frame succeeds only after the open, existing and pointer
    // checks. It adds no time either.
    if (dwDataSize == 0) return S_OK;
    const auto type = static_cast<std::uint32_t>(frameType);
    if (type >= kRecordFileStreamCount) return StoreCodeToHResult(COMERR_INVALID_ARGUMENT);
    FrameTimeSlot& slot = m_frameTimes[type];
    // The first time of a type also pays for its record head. A first frame of 1000 bytes needs
    // 1000 + 8 + 16 = 1024 bytes, a later one of the same size 1016.
    const std::uint64_t timeBytes = kTimeSize + (slot.used == 0 ? kTimeRecordHead : 0);
    if (!Fits(std::uint64_t{dwDataSize} + kEntrySize + timeBytes))
      return StoreCodeToHResult(COMERR_INVALID_ARGUMENT);
    // Room for the time before the frame is stored, so that a stored frame always gets one.
    slot.Reserve(kTimeSize);
    // A nonzero code means failure, and returning here adds no time for a frame that was refused.
    if (const std::uint32_t code = StoreFrame(pbytFrame, dwDataSize, type)) return StoreCodeToHResult(code);
    ::RecordFrameTime time;
    // The global qualifier on the struct is needed because inside the class this method hides the
    // type of the same name.
    if (!RecordFrameTime(bstrFrameTime, time)) {
      // The frame keeps its place in the stream's times with 8 zero bytes, a time readers
      // take as none, so that the other frames' times stay usable.
      AppendFrameTime224(type, ::RecordFrameTime{});
      // This error does not mean that the frame was refused: it is already stored, so appending it
      // again would duplicate it.
      return StoreCodeToHResult(COMERR_INVALID_ARGUMENT);
    }
    AppendFrameTime224(type, time);
    return S_OK;
  } catch (...) {
    return StoreCodeToHResult(COMERR_UNEXPECTED);
  }
}

// --- Writing ------------------------------------------------------------------------------

HRESULT CKesWriteRecordBase::WriteCodecAndVersion(CFuseFile& target, int codec, const char* version) {
  const char* tag = CodecTag(codec);
  // An unknown codec fails before anything is written.
  if (!tag) return E_UNEXPECTED;
  if (const HRESULT hr = target.Write(tag, 4); FAILED(hr)) return hr;
  return target.Write(version, 4);  // three digits and the NUL
}

// Must mirror WriteFrameTimeRecords, since the header length is written ahead of the records.
// Slots holding 8 and 24 bytes give 16 + 32 = 48.
std::uint64_t CKesWriteRecordBase::FrameTimeRecordBytes() const {
  std::uint64_t bytes = 0;
  for (const FrameTimeSlot& slot : m_frameTimes) {
    if (slot.used) bytes += kTimeRecordHead + slot.used;
  }
  return bytes;
}

std::uint64_t CKesWriteRecordBase::FrameBytes() const {
  std::uint64_t bytes = 0;
  for (const FrameStream& stream : m_streams) bytes += stream.total;
  return bytes;
}

std::uint64_t CKesWriteRecordBase::TotalFrameCount() const {
  std::uint64_t count = 0;
  for (const FrameStream& stream : m_streams) count += stream.Count();
  return count;
}

HRESULT CKesWriteRecordBase::WriteFrameTimeRecords(CFuseFile& target) const {
  for (std::uint16_t t = 0; t < kRecordFileStreamCount; ++t) {
    const FrameTimeSlot& slot = m_frameTimes[t];
    if (slot.used == 0) continue;
    std::uint8_t head[kTimeRecordHead];
    platform::StoreLe16(head, kTagFrameTime);
    // The length covers the 2-byte frame type as well as the times. Three times take 24 bytes, so
    // the field holds 26 and the whole record is 32 bytes.
    platform::StoreLe32(head + 2, 2 + slot.used);
    platform::StoreLe16(head + 6, t);
    if (const HRESULT hr = target.Write(head, kTimeRecordHead); FAILED(hr)) return hr;
    if (const HRESULT hr = target.Write(slot.buffer.data(), slot.used); FAILED(hr)) return hr;
  }
  return S_OK;
}

// Frames are written grouped by type, not in order of arrival. WriteIndex walks the streams in the
// same order, so the two must change together.
HRESULT CKesWriteRecordBase::WriteStreams(CFuseFile& target, std::uint32_t firstStream) const {
  for (std::uint32_t t = firstStream; t < kRecordFileStreamCount; ++t) {
    if (!m_streams[t].HoldsBytes()) continue;
    if (const HRESULT hr = m_streams[t].WriteTo(target); FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CKesWriteRecordBase::WriteIndex(CFuseFile& target, std::uint64_t firstFrame) const {
  std::vector<std::uint8_t> piece;
  piece.reserve(kIndexPiece);
  // The offset runs on across all streams. With the first frame at 44 and sizes 100 and 50 in one
  // stream, then 30 in the next, the entries are (44, 100), (144, 50) and (194, 30).
  std::uint64_t offset = firstFrame;
  for (const FrameStream& stream : m_streams) {
    for (const std::uint32_t size : stream.sizes) {
      std::uint8_t entry[kEntrySize];
      platform::StoreLe32(entry, static_cast<std::uint32_t>(offset));
      platform::StoreLe32(entry + 4, size);
      piece.insert(piece.end(), entry, entry + kEntrySize);
      offset += size;
      if (piece.size() == kIndexPiece) {
        if (const HRESULT hr = target.Write(piece.data(), kIndexPiece); FAILED(hr)) return hr;
        piece.clear();
      }
    }
  }
  // Writes the entries left over from the last full piece; a recording without frames has an empty
  // index.
  return piece.empty() ? S_OK : target.Write(piece.data(), static_cast<std::uint32_t>(piece.size()));
}

HRESULT CKesWriteRecordBase::WriteCounts(CFuseFile& target) const {
  std::uint8_t counts[4 * kRecordFileStreamCount];
  // Types without frames still get a zero count, so this block has a fixed size on which the
  // offset of the first frame depends.
  for (std::uint32_t t = 0; t < kRecordFileStreamCount; ++t) platform::StoreLe32(counts + 4 * t, m_streams[t].Count());
  return target.Write(counts, sizeof counts);
}

int CKesWriteRecordBase::CreateRecordFile(const std::wstring& path) {
  // Only called when nothing was found at the path: the file is new, so it is created
  // exclusively, and a link left there (even one that leads nowhere) is never followed.
  return ::open(platform::WideToUtf8(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int CKesWriteRecordBase::CreateBeside(const std::wstring& path, std::string& createdPath) {
  const std::string target = platform::WideToUtf8(path);
  const std::size_t slash = target.find_last_of('/');
  // For "/data/a.rec" the pattern is "/data/.a.rec.XXXXXX", in the same folder as the target.
  // mkostemp replaces the X characters in place, so the name is final only after the call. The
  // caller owns the open descriptor and the file.
  std::string name = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
  const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
  if (descriptor < 0) return -1;
  struct stat original;
  // mkostemp creates the file for its owner alone, so the mode of a file already at the target is
  // carried over. The mask drops the file type bits.
  if (::stat(target.c_str(), &original) == 0) ::fchmod(descriptor, original.st_mode & 07777);
  createdPath = std::move(name);
  return descriptor;
}

// --- CKesWriteRecordBase224 -------------------------------------------------------------

std::uint64_t CKesWriteRecordBase224::ProjectedFileSize() const {
  // Codec tag, version, H, the header and time records, the counts, frames and index.
  return 12 + m_header.size() + FrameTimeRecordBytes() + 32 + FrameBytes() + kEntrySize * TotalFrameCount();
}

HRESULT CKesWriteRecordBase224::WriteRecordFile224Body(CFuseFile& target) const {
  if (const HRESULT hr = WriteCodecAndVersion(target, m_codecType, "224"); FAILED(hr)) return hr;
  // Must be known before the records are written, because readers meet this length first.
  const std::uint64_t h = m_header.size() + FrameTimeRecordBytes();
  if (const HRESULT hr = target.WriteLe32(static_cast<std::uint32_t>(h)); FAILED(hr)) return hr;
  if (h != 0) {
    if (!m_header.empty()) {
      if (const HRESULT hr = target.Write(m_header.data(), static_cast<std::uint32_t>(m_header.size())); FAILED(hr))
        return hr;
    }
    if (const HRESULT hr = WriteFrameTimeRecords(target); FAILED(hr)) return hr;
  }
  if (const HRESULT hr = WriteCounts(target); FAILED(hr)) return hr;
  if (const HRESULT hr = WriteStreams(target, 0); FAILED(hr)) return hr;
  // The 44 bytes are tag, version and length (12) plus the counts (32), so with h = 100 the first
  // frame lies at 144. ProjectedFileSize uses the same figures, and both depend on
  // kRecordFileStreamCount.
  return WriteIndex(target, h + 44);
}
