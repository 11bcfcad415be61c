/*
 * Builds a tree of record files on disk from camera descriptions and works out, from those same
 * descriptions, what an index of the tree should report. CameraSpec sorts files into leaf folders;
 * CRecordTree::Add writes them and keeps a copy of the description. Manifest reads those copies
 * and not the disk, so a camera has to be complete before Add, and later changes to the caller's
 * object have no effect. Writer and oracle both derive file names through FileName and Stamp, so
 * the time zone must stay the same between Add and Manifest.
 */
#include "recordtree/RecordTree.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "platform/clock.h"
#include "platform/text.h"
#include "recordfixture/RecordFileFixture.h"

namespace recordtree {

namespace fs = std::filesystem;

namespace {

std::tm Local(std::int64_t time) {
  std::tm fields{};
  platform::LocalTime64(time, &fields);
  return fields;
}

// Arguments beyond those the format uses are ignored by snprintf, so one helper serves formats of
// one to three numbers.
std::string Format(const char* format, int a, int b, int c = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// Empty components are dropped, so leading, trailing and doubled slashes make no difference:
// "/a//b/" gives "a" and "b", and "" gives nothing.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return parts;
}

// Walk order: component by component, each in UTF-16 code-unit order.
bool WalkLess(const std::string& a, const std::string& b) {
  // Comparing whole strings would give another order: '-' sorts before '/', so "a-b" would precede
  // "a/b", while a walk finishes folder "a" before it enters "a-b".
  const auto pa = Components(a), pb = Components(b);
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    const int order = platform::CompareUtf16(platform::Utf8ToWide(pa[i]), platform::Utf8ToWide(pb[i]));
    if (order != 0) return order < 0;
  }
  // With equal leading components the shorter path comes first, a parent before its subfolders.
  return pa.size() < pb.size();
}

bool Utf16Less(const std::string& a, const std::string& b) {
  return platform::CompareUtf16(platform::Utf8ToWide(a), platform::Utf8ToWide(b)) < 0;
}

// The slashes on both sides make the name match a whole folder only, so the caller must end the
// path with a slash. The search starts at index 1, so a match at the very start of the path does
// not count.
bool IsTriggerEventPath(const std::string& path) {
  for (const char* name : {"/TriggerEvent/", "/トリガーイベント/", "/アラートイベント/"})
    if (path.find(name, 1) != std::string::npos) return true;
  return false;
}

// Case does not matter. Unknown types give 5, which Manifest treats as not reported; 4 never comes
// from here, as it depends on the path.
int KindOfType(const std::string& type) {
  std::string upper = type;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "BSIC") return 1;
  if (upper == "EVNT") return 2;
  if (upper == "SNAP") return 3;
  return 5;
}

// Two replacements are not the plain full-width twins: the backslash becomes the full-width yen
// sign and the double quote becomes a closing curly quote.
std::wstring FullWidth(std::wstring name) {
  const std::pair<wchar_t, wchar_t> replacements[] = {{L':', L'：'}, {L'/', L'／'}, {L'\\', L'￥'},
                                                      {L'?', L'？'}, {L'*', L'＊'}, {L'"', L'”'},
                                                      {L'<', L'＜'}, {L'>', L'＞'}, {L'|', L'｜'}};
  for (const auto& [from, to] : replacements) std::replace(name.begin(), name.end(), from, to);
  return name;
}

void WriteBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Works on wide text because 年 and 月 are one character there but three bytes in UTF-8. "2024年" and
// "03月05日" give "20240305"; position 2 of the second name is skipped unchecked. An empty result
// means no date. The day is checked against 31 only, whatever the month.
std::string DateOfNames(const std::string& year, const std::string& monthDay) {
  const std::wstring y = platform::Utf8ToWide(year), md = platform::Utf8ToWide(monthDay);
  if (y.size() < 4 || md.size() < 5) return std::string();
  const std::wstring date = y.substr(0, 4) + md.substr(0, 2) + md.substr(3, 2);
  // This must come before the std::stoi calls, which throw on text that does not start with a
  // number.
  for (wchar_t c : date)
    if (c < L'0' || c > L'9') return std::string();
  const int month = std::stoi(platform::WideToUtf8(date.substr(4, 2)));
  const int day = std::stoi(platform::WideToUtf8(date.substr(6, 2)));
  if (std::stoi(platform::WideToUtf8(date.substr(0, 4))) <= 1979 || month < 1 || month > 12 || day < 1 || day > 31)
    return std::string();
  return platform::WideToUtf8(date);
}

}  // namespace

// An event 24 hours after the base gives 86400. The 32-bit field holds such counts until 2068.
indexfixture::TriggerRecord TriggerRecordOf(const TriggerEvent& event) {
  std::tm base = platform::LocalFields(2000, 1, 1);
  const std::int64_t seconds = event.time - platform::MakeTime64(&base);
  return {static_cast<std::int32_t>(seconds), 0, static_cast<std::uint32_t>(event.milliseconds), event.pre,
          event.post};
}

// Four-digit years give exactly 14 characters, and Manifest relies on that when it cuts dates out
// of file names by position.
std::string CRecordTree::Stamp(std::int64_t time) {
  const std::tm t = Local(time);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return text;
}

std::string CRecordTree::FileName(const FileSpec& file) {
  if (!file.name.empty()) return file.name;
  std::string name = Stamp(file.begin) + "_" + Stamp(file.end);
  if (file.third) name += "_" + Stamp(*file.third);
  return name + ".dat";
}

// 14:45 on 5 March 2024 gives "20240305/1430", "2024年/03月05日/1430" or "2024年/03月05日/14時30分" for
// layouts 1, 2 and 3.
std::string CameraSpec::LeafOf(std::int64_t time) const {
  const std::tm t = Local(time);
  const int half = t.tm_min < 30 ? 0 : 30;
  if (layout == 1)
    return Format("%04d%02d", t.tm_year + 1900, t.tm_mon + 1) + Format("%02d/%02d%02d", t.tm_mday, t.tm_hour, half);
  const std::string dates = Format("%04d年/%02d月", t.tm_year + 1900, t.tm_mon + 1) + Format("%02d日/", t.tm_mday, 0);
  if (layout == 2) return dates + Format("%02d%02d", t.tm_hour, half);
  return dates + Format("%02d時%02d分", t.tm_hour, half);
}

// Finds the leaf by exact path text or appends an empty one. Appending can move the vector's
// elements, so a returned reference must not be kept across a later Leaf or AddFile call.
LeafSpec& CameraSpec::Leaf(const std::string& path) {
  for (LeafSpec& leaf : leaves)
    if (leaf.path == path) return leaf;
  leaves.push_back(LeafSpec{path, {}, std::nullopt, false});
  return leaves.back();
}

void CameraSpec::AddFile(const FileSpec& file, const std::string& leaf) {
  Leaf(leaf.empty() ? LeafOf(file.begin) : leaf).files.push_back(file);
}

// The last file is cut at end: 150 seconds in files of 60 give 60, 60 and 30. seconds must be
// positive or the loop does not advance. A file that runs over a half hour stays in the leaf of
// its begin.
void CameraSpec::AddRecording(std::int64_t begin, std::int64_t end, int seconds, bool longForm) {
  for (std::int64_t t = begin; t < end; t += seconds) {
    FileSpec file;
    file.begin = t;
    file.end = std::min(end, t + seconds);
    if (longForm) file.third = t + (file.end - t) / 2;
    AddFile(file);
  }
}

CRecordTree::CRecordTree(fs::path root) : m_root(std::move(root)) { fs::create_directories(m_root); }

std::wstring CRecordTree::WideRoot() const { return platform::Utf8ToWide(m_root.string()); }

void CRecordTree::Add(const CameraSpec& camera) {
  // Kept in the order of the Add calls, which Manifest uses to break ties between equal folders.
  m_cameras.push_back(camera);
  const fs::path folder = camera.folder.empty() ? m_root : m_root / camera.folder;
  recordfixture::BasicInfo info;
  info.type = platform::Utf8ToUtf16(camera.type);
  info.maker = u"Halden";
  info.model = u"KV-1";
  info.cameraName = camera.storedName;
  info.fromTime = u"20090101000000";
  info.toTime = u"20090101000000";
  info.width = 320;
  info.height = 240;
  recordfixture::RecordFileContent spec;
  spec.layout = recordfixture::Layout::V340;
  spec.header = recordfixture::BasicInfoRecords(info);
  // One image serves all readable files of the camera, so the times in the header do not follow
  // the file names.
  const std::vector<std::uint8_t> recordFile = recordfixture::BuildRecordFile(spec);
  for (const LeafSpec& leaf : camera.leaves) {
    const fs::path leafFolder = folder / leaf.path;
    fs::create_directories(leafFolder);
    for (const FileSpec& file : leaf.files) {
      const fs::path path = leafFolder / FileName(file);
      if (file.readable)
        WriteBytes(path, recordFile);
      else
        WriteBytes(path, {'d', 'a', 'm', 'a', 'g', 'e', 'd'});
    }
    // Garbage takes precedence over given events, and Manifest applies the same precedence. An
    // events list that is set but empty still produces a file.
    if (leaf.damagedIndex) {
      WriteBytes(leafFolder / "triggerEventInfo.dat", {1, 2, 3});
    } else if (leaf.events) {
      std::vector<indexfixture::TriggerRecord> records;
      for (const TriggerEvent& event : *leaf.events) records.push_back(TriggerRecordOf(event));
      WriteBytes(leafFolder / "triggerEventInfo.dat", indexfixture::TriggerEventFile(records));
    }
  }
}

std::vector<ExpectedCamera> CRecordTree::Manifest() const {
  std::vector<const CameraSpec*> order;
  for (const CameraSpec& camera : m_cameras) order.push_back(&camera);
  std::stable_sort(order.begin(), order.end(),
                   [](const CameraSpec* a, const CameraSpec* b) { return WalkLess(a->folder, b->folder); });
  std::vector<ExpectedCamera> expected;
  int number = 1;
  for (const CameraSpec* camera : order) {
    std::vector<const LeafSpec*> leaves;
    for (const LeafSpec& leaf : camera->leaves) leaves.push_back(&leaf);
    std::stable_sort(leaves.begin(), leaves.end(),
                     [](const LeafSpec* a, const LeafSpec* b) { return WalkLess(a->path, b->path); });
    // The first leaf with a record-file name decides: its first readable file names the camera.
    const LeafSpec* first = nullptr;
    for (const LeafSpec* leaf : leaves)
      if (std::any_of(leaf->files.begin(), leaf->files.end(),
                      [](const FileSpec& f) { return f.name.empty(); })) {
        first = leaf;
        break;
      }
    // A camera without a record-file name takes no number, so the following cameras close up; one
    // with only damaged files still takes its number.
    if (!first) continue;
    // The closing slash lets a camera folder that is itself named TriggerEvent match.
    const std::string fullPath = m_root.string() + "/" + camera->folder + "/";
    ExpectedCamera entry;
    entry.number = number++;
    entry.name = FullWidth(platform::Utf16ToWide(camera->storedName));
    // Joining an empty folder would leave a trailing separator on the root's path.
    entry.cameraFolder =
        platform::Utf8ToWide(camera->folder.empty() ? m_root.string() : (m_root / camera->folder).string());
    // The path wins over the type, so even an unknown type is reported below a trigger-event
    // folder.
    entry.recordKind = IsTriggerEventPath(fullPath) ? 4 : KindOfType(camera->type);
    entry.folderLayout = camera->layout;
    // Only the first leaf counts: readable files in later leaves do not rescue a camera whose
    // first leaf is all damaged.
    entry.reported = entry.recordKind != 5 && std::any_of(first->files.begin(), first->files.end(),
                                                          [](const FileSpec& f) { return f.readable; });
    // Dates, as the camera's date-list parser walks the leaves.
    std::set<std::string> found;
    // Dates keep the order in which they are first found; the set only filters repeats.
    auto report = [&](const std::string& date) {
      if (found.insert(date).second) entry.dates.push_back(platform::Utf8ToWide(date));
    };
    for (const LeafSpec* leaf : leaves) {
      const auto parts = Components(leaf->path);
      if (camera->layout == 1) {
        // Once the date of a day folder has been reported, its remaining leaves are skipped and
        // add no further dates.
        if (parts.size() < 2 || found.count(parts[0])) continue;
        if (entry.recordKind == 4) {
          if (leaf->files.empty() && !leaf->events && !leaf->damagedIndex) continue;
          // The set puts one leaf's event dates in ascending order whatever the order of the
          // events. A damaged index yields none.
          std::set<std::string> dates;
          if (leaf->events && !leaf->damagedIndex)
            for (const TriggerEvent& event : *leaf->events) dates.insert(Stamp(event.time).substr(0, 8));
          for (const std::string& date : dates) report(date);
          continue;
        }
        std::vector<std::string> names;
        for (const FileSpec& file : leaf->files)
          if (file.name.empty()) names.push_back(FileName(file));
        if (names.empty()) continue;
        std::sort(names.begin(), names.end(), Utf16Less);
        // The first name gives its begin date and the last name its end date, which starts at 15,
        // after 14 digits and the underscore. A lone "20240305233000_20240306000000.dat" reports
        // both 20240305 and 20240306.
        report(names.front().substr(0, 8));
        report(names.back().substr(15, 8));
      } else {
        if (parts.size() < 3) continue;
        if (std::none_of(leaf->files.begin(), leaf->files.end(), [](const FileSpec& f) { return f.name.empty(); }))
          continue;
        // In these layouts the date comes from the folder names alone; the files only have to
        // exist by name, damaged or not.
        const std::string date = DateOfNames(parts[0], parts[1]);
        if (!date.empty()) report(date);
      }
    }
    expected.push_back(entry);
  }
  return expected;
}

// Numbers stay as Manifest gave them, so gaps show where unreported cameras stand.
std::vector<ExpectedCamera> CRecordTree::ReportedCameras() const {
  std::vector<ExpectedCamera> reported;
  for (const ExpectedCamera& camera : Manifest())
    if (camera.reported) reported.push_back(camera);
  return reported;
}

}  // namespace recordtree
