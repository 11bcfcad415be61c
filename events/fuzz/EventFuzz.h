// Fuzz entries of the event feeds: the event-data parser (and its Sx build with H.264) on a
// file of the fuzzer's bytes, the file-name matcher with the pattern rewrite on "pattern\nname"
// inputs, and the FTP receiver's name parser. Refused input is
// expected; a crash, a read outside the input or a hang is a failure.
#pragma once

#include "KestraLib/Exception.h"
#include "events/EventBinaryThread.h"
#include "events/EventFeedSx.h"
#include "events/EventFile.h"
#include "events/FileNameMatcher.h"
#include "events/Parser.h"
#include "fuzzreplay/FuzzFolder.h"
#include "platform/atl_regexp.h"
#include "platform/text.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

template <class Parser = events::CParser>
inline void FuzzSncfParser(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzzreplay::FuzzFolder("sncf_fuzz") / "event.dat";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  Parser parser;  // no owner: pictures are counted, not handed on
  const std::wstring paths[] = {platform::Utf8ToWide(path.string()), platform::Utf8ToWide(path.string())};
  try {
    parser.Parse(paths, 2);
  } catch (const KestraLib::CException&) {
  }
  events::CParser::FrameEntry entry;
  for (int file = 0; file < 3; ++file)
    for (int frame = 0; frame < parser.GetFrameCount(file); ++frame) parser.GetFrame(file, frame, entry);
}

inline void FuzzFileName(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\n');
  const std::wstring pattern = platform::Utf8ToWide(input.substr(0, cut));
  const std::wstring name = cut == std::string::npos ? std::wstring() : platform::Utf8ToWide(input.substr(cut + 1));
  std::wstring perl;
  unsigned groups = 0;
  platform::TranslateAtlRegExp(pattern, perl, groups);
  events::CFileNameFields fields;
  events::CEventBinaryThread::MatchFileName(name, pattern, fields);
}

inline void FuzzSncfH264Parser(const std::uint8_t* data, std::size_t size) {
  FuzzSncfParser<events::CParserSx>(data, size);
}

inline void FuzzEventFileName(const std::uint8_t* data, std::size_t size) {
  EventFile file;
  if (!file.Parse(L"/upload", platform::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size)))) return;
  // A parsed name gives its times without an error.
  file.GetTimeStamp();
  file.GetEventTime();
  file.GetEventName();
  file.SetDivisor(file.GetSequence() + 1);
  file.GetTimeStamp();
}
