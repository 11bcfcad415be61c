/*
 * Makes and compares reference pictures, running djpeg and compare as outside programs and scaling
 * in memory. The decode passes through frame.jpg and frame.ppm in the caller's folder, so a second
 * decode there overwrites the first.
 */
#include "testpictures/Pictures.h"
#include "testprograms/Programs.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace testpictures {

namespace fs = std::filesystem;

QImage Djpeg(const std::vector<std::uint8_t>& jpeg, const fs::path& folder) {
  const fs::path in = folder / "frame.jpg", out = folder / "frame.ppm";
  // The unnamed stream closes at the end of this statement, so the file is complete before djpeg
  // reads it.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  const std::string command = testprograms::RequireProgram("djpeg") + " -ppm -outfile '" + out.string() + "' '" + in.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return QImage(QString::fromStdString(out.string())).convertToFormat(QImage::Format_RGB32);
}

// Shrinking 8 columns to 4, x 3 takes source column 3 * 8 / 4 = 6.
QImage Nearest(const QImage& source, int w, int h) {
  QImage out(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out.setPixel(x, y,
                   source.pixel(int(std::int64_t(x) * source.width() / w), int(std::int64_t(y) * source.height() / h)));
  return out;
}

double Psnr(const fs::path& a, const fs::path& b) {
  // compare prints the metric on stderr, hence the redirection into the pipe.
  const std::string command = testprograms::RequireProgram("compare") + " -metric PSNR '" + a.string() + "' '" + b.string() + "' null: 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char text[256] = {};
  const bool read = std::fgets(text, sizeof text, pipe) != nullptr;
  pclose(pipe);
  if (!read) return -1;
  const std::string value(text);
  if (value.rfind("inf", 0) == 0) return 1000;
  return std::atof(text);
}

}  // namespace testpictures
