// Reference pictures for tests of what a view shows: the programs' own decode of a JPEG and
// the view's scaling rule, and the comparison of two picture files.
#pragma once

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace testpictures {

// djpeg's decode of a JPEG picture, through files in folder; a null picture when djpeg fails.
QImage Djpeg(const std::vector<std::uint8_t>& jpeg, const std::filesystem::path& folder);
// Nearest pixel as the monitor view scales: column x of w takes source column x * W / w.
QImage Nearest(const QImage& source, int w, int h);
// ImageMagick's PSNR of two picture files; equal pictures give 1000, a failed compare -1.
double Psnr(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace testpictures
