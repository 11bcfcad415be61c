/*
 * Writes one input under three file names of a folder and reads it back through the trigger-event
 * cache, the basic index and the event index. Both indexes go through Entries for order and count,
 * then through CheckSavedTable for a save and reload. A broken rule ends the process through
 * Check.
 */
#include "IndexFilesFuzz.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "IndexFileWriter.h"
#include "RecServerClient/EventPlayList.h"
#include "RecServerClient/RecordIndex.h"
#include "RecServerClient/TriggerEvents.h"
#include "platform/path.h"

namespace IndexFilesFuzz {
namespace {

namespace fs = std::filesystem;
using namespace RecServerClient;

// Aborts instead of using assert, so the checks also run in builds with NDEBUG.
void Check(bool condition) {
  if (!condition) std::abort();
}

void WriteInput(const fs::path& file, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  Check(out.good());
}

template <class Index>
std::vector<typename Index::EntryType> Entries(const Index& index) {
  std::vector<typename Index::EntryType> entries;
  typename Index::EntryType entry;
  for (std::uint32_t n = 0; index.GetAt(n, &entry); ++n) {
    if (!entries.empty()) Check(entries.back().start < entry.start);  // ascending, unique
    entries.push_back(entry);
  }
  // The loop stops where GetAt first fails, so this catches both an early stop and entries handed
  // out past the count.
  Check(entries.size() == index.GetCount());
  return entries;
}

// What was saved reads back as the same table, from the file.
template <class Index>
void CheckSavedTable(const Index& index, const std::wstring& folder) {
  const auto entries = Entries(index);
  if (!index.Save()) return;
  Index again(folder);
  // Load returns true only for entries taken from the file, and a count of 0 sends it to the
  // folder's names, so an empty table cannot pass the checks below.
  if (entries.empty()) return;
  Check(again.Load());
  Check(Entries(again) == entries);
}

void ReadBasicIndex(const std::wstring& folder) {
  const BasicRecordIndex index(folder);
  std::uint32_t n = 0;
  for (const BasicRecordEntry& entry : Entries(index)) {
    // Probes the edges of the half-open span: for 100 to 200, the times 100, 199 and 200. A miss
    // is accepted here, but a hit must name an entry that holds the time.
    for (const std::int64_t t : {entry.start, entry.end - 1, entry.end}) {
      std::uint32_t position = 0;
      if (!index.Find(t, &position)) continue;
      BasicRecordEntry found;
      Check(index.GetAt(position, &found) && found.start <= t && t < found.end);
    }
    std::uint32_t position = 0;
    // An entry must be found by its own start, at its own position n. One that spans nothing, such
    // as 200 to 200, must not be found.
    Check(index.Find(entry.start, &position) == (entry.start < entry.end));
    if (entry.start < entry.end) Check(position == n);
    ++n;
  }
  CheckSavedTable(index, folder);
}

void ReadEventIndex(const std::wstring& folder) {
  const EventRecordIndex index(folder);
  try {
    const CEventPlayList list(index);
    // The lowest value lets the first stretch start at any time, negative ones included.
    std::int64_t lastEnd = INT64_MIN;
    for (std::uint32_t n = 0; n < list.GetCount(); ++n) {
      const EventRecordList* element = list.GetAt(n);
      // The name holds three 14-digit times joined by two underscores: 3 * 14 + 2 = 44.
      Check(element && element->start < element->end && element->start >= lastEnd &&
            element->event >= element->start && element->name.size() == 44);
      lastEnd = element->end;
    }
  } catch (const std::runtime_error&) {
    // A time without a local time cannot name its file.
  }
  CheckSavedTable(index, folder);
}

void ReadTriggerEvents(const std::wstring& folder, std::size_t size) {
  CTriggerEventCache cache;
  cache.LoadTriggerEvents(folder);
  // The size test comes first because the unsigned subtraction would wrap for a short file. With
  // 53 bytes, (53 - 8) / 20 gives 2 records and the last 5 bytes are ignored.
  const std::size_t expected =
      size < kTriggerEventHeaderBytes ? 0
                                      : (size - kTriggerEventHeaderBytes) / kTriggerEventRecordBytes;
  Check(cache.GetCount() == expected);
  std::wstring text;
  // "YYYY-MM-DD hh:mm:ss.mmm" has 23 characters; milliseconds are 16 bits wide, up to 65535, so
  // the text can be longer.
  for (std::uint32_t n = 0; n < cache.GetCount(); ++n)
    if (FormatTriggerEventTime(*cache.GetAt(n), &text)) Check(text.size() >= 23);
  Check(cache.GetAt(cache.GetCount()) == nullptr);
}

}  // namespace

void ReadIndexFiles(const fs::path& folder, const std::uint8_t* data, std::size_t size) {
  // Writing all three files for each input also replaces the tables that CheckSavedTable saved for
  // the one before.
  for (const wchar_t* name : {kBasicIndexFileName, kEventIndexFileName, kTriggerEventFileName})
    WriteInput(folder / name, data, size);
  const std::wstring wide = platform::WidePath(folder);
  ReadTriggerEvents(wide, size);
  ReadBasicIndex(wide);
  ReadEventIndex(wide);
}

std::vector<std::vector<std::uint8_t>> Seeds() { return indexfixture::FuzzSeeds(); }

}  // namespace IndexFilesFuzz
