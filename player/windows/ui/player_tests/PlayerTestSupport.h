// Shared by the player-window tests: the servers and decoders registered in the test's own
// class registry, and a generated continuous recording of camera 1 ("cam1") in Tokyo time:
// 60-second record files from 10:00 to 10:30 and from 10:32 to 11:00 on 2024-01-10 (a gap of
// two minutes), motion JPEG except every sixth file, which is H.264. The JPEG files hold 10
// pictures of testsrc2 each, so the picture at a file's begin is its first stored frame. One
// damaged file lies at 12:00 (12:00 to 12:01); the hour between holds nothing.
#pragma once

#include "recordings/Recordings.h"

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <string>

namespace playertest {

namespace fs = std::filesystem;

constexpr std::int64_t kHour10 = 1704848400;  // 2024-01-10 10:00 in Tokyo
constexpr std::int64_t kGapBegin = kHour10 + 30 * 60;
constexpr std::int64_t kGapEnd = kHour10 + 32 * 60;
constexpr std::int64_t kHour11 = kHour10 + 3600;
constexpr std::int64_t kBrokenFile = kHour10 + 2 * 3600;  // 12:00, garbage under a record name
constexpr std::int64_t kEmptyHour = kHour10 + 3600;  // 11:00
constexpr int kFileSeconds = 60;

// RecordStore and UiResources of the run-time tree, and the decoder library the record store
// converts H.264 with (once per process).
void RegisterServers();
// A folder of the test's own under its home.
fs::path Folder(const std::string& name);
// build/test-artifacts/<name>.png.
void SaveArtifact(const QImage& image, const std::string& name);

struct CRecordingFolder {
  fs::path root;
  recordings::CVideoClip jpeg;  // the clip of every JPEG file
};
// The recording (made once per process).
const CRecordingFolder& Recording();
// Whether the file beginning at t is an H.264 one.
bool IsH264File(std::int64_t begin);

// djpeg's decode of a JPEG picture.
QImage Djpeg(const recordings::Bytes& jpeg, const fs::path& folder);
// Nearest pixel as the monitor view scales: column x of w takes source column x * W / w.
QImage Nearest(const QImage& source, int w, int h);
// ImageMagick's PSNR of two picture files; equal pictures give 1000.
double Psnr(const fs::path& a, const fs::path& b);

}  // namespace playertest
