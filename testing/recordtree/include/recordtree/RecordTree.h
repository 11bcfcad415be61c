// A recording tree for the index's tests, and the oracle of what the index must find in it.
//
// Camera folders hold leaf folders of one layout: native "YYYYMMDD/HHMM", export
// "YYYY年/MM月DD日/HHMM" or snapshot "YYYY年/MM月DD日/HH時MM分" (any leaf path may be given
// instead). Record files are real record files (basic information with the camera's record
// type and stored name, no frames) named "<begin>_<end>.dat" or "<begin>_<end>_<third>.dat";
// damaged ones are garbage under a valid name. Leaf folders may hold a triggerEventInfo.dat.
// Times are local times of the zone in force when the tree is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "IndexFileWriter.h"

namespace recordtree {

struct FileSpec {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::optional<std::int64_t> third;  // the 48-character form
  bool readable = true;               // false: a damaged file under the name
  std::string name;                   // when set, the file's name as given (the oracle then
                                      // counts it as no record file)
};

struct TriggerEvent {
  std::int64_t time = 0;  // local instant of the event
  int milliseconds = 0;
  std::int32_t pre = 0;
  std::int32_t post = 0;
};

struct LeafSpec {
  std::string path;  // below the camera folder, "/"-separated
  std::vector<FileSpec> files;
  std::optional<std::vector<TriggerEvent>> events;  // written as triggerEventInfo.dat
  bool damagedIndex = false;                         // a triggerEventInfo.dat of garbage
};

struct CameraSpec {
  std::string folder;           // below the root ("" is the root itself), UTF-8
  std::u16string storedName;    // as written into the record files
  std::string type = "BSIC";    // record type text of the files
  int layout = 1;               // 1 native, 2 export, 3 snapshot (of the leaf paths made here)
  std::vector<LeafSpec> leaves;

  // The leaf of this layout that holds an instant (its half hour).
  std::string LeafOf(std::int64_t time) const;
  // Files of `seconds` each from begin to end, filed by their begin into half-hour leaves.
  void AddRecording(std::int64_t begin, std::int64_t end, int seconds, bool longForm = false);
  // One file in the leaf of its begin (or in `leaf` when given).
  void AddFile(const FileSpec& file, const std::string& leaf = std::string());
  LeafSpec& Leaf(const std::string& path);
};

// What the index must report of a camera.
struct ExpectedCamera {
  int number = 0;
  std::wstring name;          // with the full-width replacements
  std::wstring cameraFolder;
  int recordKind = 0;
  int folderLayout = 0;
  bool reported = false;      // false: it takes its number, but no file of it can be read
  std::vector<std::wstring> dates;  // as its date-list parser finds them, in order
};

class CRecordTree {
 public:
  explicit CRecordTree(std::filesystem::path root);
  const std::filesystem::path& Root() const { return m_root; }
  std::wstring WideRoot() const;

  // Writes the camera's files (and folders).
  void Add(const CameraSpec& camera);
  // The cameras in number order, as a scan of the root would meet them.
  std::vector<ExpectedCamera> Manifest() const;
  std::vector<ExpectedCamera> ReportedCameras() const;

  // "YYYYMMDDhhmmss" of a local instant; the record-file name of a file spec.
  static std::string Stamp(std::int64_t time);
  static std::string FileName(const FileSpec& file);

 private:
  std::filesystem::path m_root;
  std::vector<CameraSpec> m_cameras;
};

// The trigger-event record of a local instant (seconds after 2000-01-01 00:00 local time).
indexfixture::TriggerRecord TriggerRecordOf(const TriggerEvent& event);

}  // namespace recordtree
