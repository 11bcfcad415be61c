// What the printing tests read from PDF files, through poppler's tools: pdfinfo's fields, the
// images pdfimages lists, the text pdftotext finds; and the PDF page they print on.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class QPrinter;

namespace pdfcheck {

// The standard output of a shell command.
std::string Output(const std::string& command);
std::string Quote(const std::filesystem::path& path);

// A field of pdfinfo's report ("Title", "Pages") without its padding; "<none>" when missing.
std::string InfoField(const std::filesystem::path& pdf, const std::string& name);

struct ListedImage {
  int width = 0, height = 0, xppi = 0, yppi = 0;
};
std::vector<ListedImage> ListImages(const std::filesystem::path& pdf);

// The text of the file's pages, as pdftotext -layout lays it out.
std::string Text(const std::filesystem::path& pdf);

// An A4 page at 600 dpi in a PDF file, with no margins of the printer's own.
void UsePdfPage(QPrinter& printer, const std::filesystem::path& file);

}  // namespace pdfcheck
