// Helpers of the writer tests: creating writers, feeding a fixture's content to a writer as a
// recording program would (so that the writer's file can be compared byte for byte with the
// fixture writer's), memory images, and checking a file through the reader class.
#pragma once

#include "ReaderTestSupport.h"
#include "recordfixture/RecordFileCheck.h"
#include "recordfixture/RecordFileFixture.h"
#include "recordstore/KesWriteRecordFile.h"
#include "recordstore/RecordFileParser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace recordtest {

using recordfixture::Bytes;

// The top bit is set in each value, so after the cast it is a negative HRESULT and FAILED() is
// true for it.
inline constexpr HRESULT kWriterUnexpected = HRESULT(0x80045015u);
inline constexpr HRESULT kWriterBadArgument = HRESULT(0x80045016u);
inline constexpr HRESULT kWriterCannotCreate = HRESULT(0x80045017u);
inline constexpr HRESULT kWriterNoFolder = HRESULT(0x80045018u);
inline constexpr HRESULT kWriterNotOpen = HRESULT(0x80045019u);
inline constexpr HRESULT kWriterExisting = HRESULT(0x8004501Au);
inline constexpr HRESULT kWriterWrite = HRESULT(0x8004503Du);

// A failed creation is recorded by EXPECT_EQ but does not end the test, so the caller can get a
// null pointer and must check it before use. With version340 the writer is switched before it is
// returned, hence before it is opened.
inline platform::CComPtr<IKesWriteRecordFileEx> CreateWriter(bool version340 = false) {
  platform::CComPtr<IKesWriteRecordFileEx> writer;
  EXPECT_EQ(platform::CreateInstance(CLSID_KesWriteRecordFile, writer), S_OK);
  if (writer && version340) {
    EXPECT_EQ(writer->setFileVer340(), S_OK);
  }
  return writer;
}

inline Bytes ReadFileBytes(const std::filesystem::path& path) {
  // Binary mode keeps the bytes untranslated for exact comparisons. A file that cannot be opened
  // gives the same empty result as an empty file.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline HRESULT OpenFile(IKesWriteRecordFile* writer, const std::filesystem::path& path,
                        KES_RECORD_FILE_CODEC_TYPE codec = KES_RECORD_FILE_CODEC_TYPE_MJPEG) {
  platform::CBstr text(Wide(path));
  return writer->openRecordFile(text, codec);
}

inline HRESULT OpenMem(IKesWriteRecordFileEx* writer,
                       KES_RECORD_FILE_CODEC_TYPE codec = KES_RECORD_FILE_CODEC_TYPE_MJPEG) {
  platform::CBstr text(std::wstring(L"memory.rec"));
  return writer->openRecordMem(text, codec);
}

// closeRecordMem's image: its bytes (the memory is freed); the result in *hr.
inline Bytes CloseMem(IKesWriteRecordFileEx* writer, HRESULT* hr = nullptr) {
  ULONG handle = 0, size = 0;
  const HRESULT result = writer->closeRecordMem(&handle, &size);
  if (hr) *hr = result;
  // On failure the handle is neither locked nor freed. The empty result alone does not tell a
  // failure from an empty image, so pass hr where that matters.
  if (FAILED(result)) return {};
  const HGLOBAL block = platform::HGlobalFromValue(handle);
  EXPECT_EQ(GlobalSize(block), size);
  const auto* p = static_cast<const std::uint8_t*>(GlobalLock(block));
  // The copy is made while the block is locked, because the pointer is dead once the block is
  // freed.
  Bytes bytes(p, p + size);
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);
  return bytes;
}

// Taking the frame by value gives the writer a mutable buffer that is not the fixture's, so the
// fixture's bytes cannot change. The buffer lives only for the call.
inline HRESULT AppendFrame(IKesWriteRecordFile* writer, Bytes frame, int type = 0) {
  return writer->appendFrame(frame.data(), ULONG(frame.size()), Type(type));
}

inline HRESULT AppendFrameWithTime(IKesWriteRecordFileEx* writer, Bytes frame, int type,
                                   const std::wstring& time) {
  platform::CBstr text(time);
  return writer->appendFrameWithTime(frame.data(), ULONG(frame.size()), Type(type), text);
}

inline HRESULT AppendOption(IKesWriteRecordFile* writer, Bytes option) {
  return writer->appendOptionInfo(option.data(), ULONG(option.size()));
}

inline std::wstring TimeText(const recordfixture::FrameTime& time) {
  return RecordFrameTime{time.msOfDay, time.date}.ToText();
}

inline std::u16string RecordText(const recordfixture::Record& record) {
  std::u16string text;
  // Two bytes make one UTF-16 unit, low byte first: AC 20 becomes U+20AC. Testing i + 1 drops an
  // odd last byte and turns empty data into empty text.
  for (std::size_t i = 0; i + 1 < record.data.size(); i += 2)
    text.push_back(char16_t(record.data[i] | record.data[i + 1] << 8));
  return text;
}

inline std::uint32_t RecordNumber(const recordfixture::Record& record) {
  std::uint32_t v = 0;
  // Runs from the high byte down, so the bytes 80 02 00 00 build up 0, 0, 2 and then 0x280, which
  // is 640. at() throws when the record has fewer than four bytes; further bytes are ignored.
  for (int i = 3; i >= 0; --i) v = v << 8 | record.data.at(i);
  return v;
}

// Makes the recording that the RecordFileContent describes: its header records as setBasicInfo calls
// (nine records of tags 1 to 9) and option records, then every stream's frames (the first
// times.size() of them with their times), then the trailer's option records. An open
// writer is expected.
inline testing::AssertionResult FeedContent(IKesWriteRecordFileEx* writer, const recordfixture::RecordFileContent& content) {
  const auto& header = content.header;
  // The loop head has no step: an option record advances i by one and a basic-information group by
  // nine, so the two kinds can follow each other in any order.
  for (std::size_t i = 0; i < header.size();) {
    if (header[i].tag == 255) {
      if (const HRESULT hr = AppendOption(writer, header[i].data); hr != S_OK)
        return testing::AssertionFailure() << "appendOptionInfo " << std::hex << hr;
      ++i;
      continue;
    }
    // The whole group is checked before it is used: tags 1 to 9 must stand in a row, which also
    // proves that i + 8 lies inside the header for the indexing below.
    for (std::uint16_t tag = 1; tag <= 9; ++tag) {
      if (i + tag - 1 >= header.size() || header[i + tag - 1].tag != tag)
        return testing::AssertionFailure() << "header record " << i << " is no basic information";
    }
    platform::CBstr texts[6];
    for (int k = 0; k < 6; ++k) texts[k] = platform::CBstr(RecordText(header[i + k]));
    // The numbers are not passed in file order: tag 8 goes first, then tag 7, then tag 9.
    const HRESULT hr = writer->setBasicInfo(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5],
                                            RecordNumber(header[i + 7]), RecordNumber(header[i + 6]),
                                            RecordNumber(header[i + 8]));
    if (hr != S_OK) return testing::AssertionFailure() << "setBasicInfo " << std::hex << hr;
    i += 9;
  }
  for (int t = 0; t < 8; ++t) {
    const recordfixture::Stream& stream = content.streams[t];
    for (std::uint32_t k = 0; k < stream.FrameCount(); ++k) {
      // With five frames and three times, frames 0 to 2 carry a time, and frames 3 and 4 go
      // through the plain call.
      const HRESULT hr = k < stream.times.size()
                             ? AppendFrameWithTime(writer, stream.Frame(k), t, TimeText(stream.times[k]))
                             : AppendFrame(writer, stream.Frame(k), t);
      if (hr != S_OK) return testing::AssertionFailure() << "frame " << t << "/" << k << ": " << std::hex << hr;
    }
  }
  for (const recordfixture::Record& record : content.trailer) {
    if (record.tag != 255) return testing::AssertionFailure() << "trailer record of tag " << record.tag;
    if (const HRESULT hr = AppendOption(writer, record.data); hr != S_OK)
      return testing::AssertionFailure() << "late appendOptionInfo " << std::hex << hr;
  }
  return testing::AssertionSuccess();
}

// Checks what KesReadRecordFile answers for the file against the RecordFileContent: codec, basic
// information, option records, and the count and sizes of every stream's frames.
inline testing::AssertionResult ReaderAnswersMatch(const std::filesystem::path& path,
                                                   const recordfixture::RecordFileContent& content) {
  const recordfixture::ExpectedFile e = recordfixture::ExpectedContent(content);
  platform::CComPtr<IKesReadRecordFileEx> reader;
  if (platform::CreateInstance(CLSID_KesReadRecordFile, reader) != S_OK)
    return testing::AssertionFailure() << "no reader";
  if (const HRESULT hr = Open(reader, path); hr != S_OK)
    return testing::AssertionFailure() << "openRecordFile " << std::hex << hr;
  // Differences are gathered here instead of being returned at once, so one failure lists them
  // together. The results of the single-value getters are not tested: a getter that leaves its
  // zero or empty start value shows up only where something else is expected.
  std::ostringstream out;
  KES_RECORD_FILE_CODEC_TYPE codec{};
  reader->getCodecType(&codec);
  if (codec != e.codecType) out << " codec " << codec;
  platform::CBstr texts[6];
  reader->getType(texts[0].Receive());
  reader->getMaker(texts[1].Receive());
  reader->getModel(texts[2].Receive());
  reader->getCameraName(texts[3].Receive());
  reader->getFromTime(texts[4].Receive());
  reader->getToTime(texts[5].Receive());
  for (int i = 0; i < 6; ++i) {
    if (texts[i].ToWide() != e.texts[i]) out << " text " << i + 1;
  }
  ULONG height = 0, width = 0, model = 0, options = 0;
  reader->getHeight(&height);
  reader->getWidth(&width);
  reader->getModelID(&model);
  if (height != e.height || width != e.width || model != e.modelId) out << " numbers";
  reader->getOptionInfoCount(&options);
  if (options != e.options.size()) {
    // The options are compared only when the counts agree, since the index could otherwise run
    // past e.options.
    out << " option count " << options;
  } else {
    for (ULONG i = 0; i < options; ++i) {
      auto stream = NewStream();
      // getOptionInfo takes the address of a stream pointer, so it gets a plain copy; stream keeps
      // its ownership and is what is read back.
      IStream* raw = stream.Get();
      if (reader->getOptionInfo(i, &raw) != S_OK || StreamBytes(stream) != e.options[i]) out << " option " << i;
    }
  }
  for (int t = 0; t < 8; ++t) {
    ULONG count = 0;
    reader->getFrameNum(&count, Type(t));
    if (count != e.counts[t]) {
      out << " count of stream " << t;
      // Skips the sizes, because Frame(k) could be asked for a frame that the content does not
      // have.
      continue;
    }
    for (ULONG k = 0; k < count; ++k) {
      ULONG size = 0;
      if (reader->getFrameSize(k, &size, Type(t)) != S_OK || size != content.streams[t].Frame(k).size())
        out << " size of frame " << t << "/" << k;
    }
  }
  reader->closeRecordFile();
  if (!out.str().empty()) return testing::AssertionFailure() << path << " through the reader:" << out.str();
  return testing::AssertionSuccess();
}

}  // namespace recordtest
