/*
 * Reads a printed PDF back for the tests by running the pdfinfo, pdfimages and pdftotext
 * command-line tools and parsing what they print. The readers share one path: quote the file name,
 * run the command through a pipe, and pick values out of the collected text. A separate helper
 * sets a printer up to write such a file.
 */
#include "PdfChecks.h"

#include "testprograms/Programs.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#include <array>
#include <cstdio>
#include <sstream>

namespace pdfcheck {

// Returns the command's standard output only; a pipe that cannot open gives an empty string, and
// the exit status is not reported.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    pclose(pipe);
  }
  return out;
}

// Single quotes keep spaces and dollar signs literal in the shell, so the path itself must hold no
// single quote.
std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::string InfoField(const std::filesystem::path& pdf, const std::string& name) {
  std::istringstream lines(Output(testprograms::RequireProgram("pdfinfo") + " " + Quote(pdf)));
  std::string line;
  while (std::getline(lines, line)) {
    // The colon makes the match exact: "Page" does not find "Pages:".
    if (line.rfind(name + ":", 0) != 0) continue;
    // For "Pages:   1" the search starts at index 6, past the colon, and yields "1".
    const std::size_t value = line.find_first_not_of(' ', name.size() + 1);
    return value == std::string::npos ? std::string() : line.substr(value);
  }
  // Tells a missing field from one present but empty.
  return "<none>";
}

// pdfimages' columns: page num type width height color comp bpc enc interp object ID x-ppi
// y-ppi size ratio, below a heading and its rule.
std::vector<ListedImage> ListImages(const std::filesystem::path& pdf) {
  std::istringstream lines(Output(testprograms::RequireProgram("pdfimages") + " -list " + Quote(pdf)));
  std::vector<ListedImage> images;
  std::string line;
  for (int i = 0; std::getline(lines, line); ++i) {
    if (i < 2) continue;
    std::istringstream fields(line);
    std::string page, num, type, color, comp, bpc, enc, interp, object, id;
    ListedImage image;
    fields >> page >> num >> type >> image.width >> image.height >> color >> comp >> bpc >> enc >> interp >> object >>
        id >> image.xppi >> image.yppi;
    // A row with too few columns, or text where a number belongs, fails the stream and is left
    // out.
    if (fields) images.push_back(image);
  }
  return images;
}

std::string Text(const std::filesystem::path& pdf) {
  // The final dash sends the text to standard output, where the pipe reads it.
  return Output(testprograms::RequireProgram("pdftotext") + " -layout " + Quote(pdf) + " -");
}

void UsePdfPage(QPrinter& printer, const std::filesystem::path& file) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(file.string()));
  printer.setResolution(600);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

}  // namespace pdfcheck
