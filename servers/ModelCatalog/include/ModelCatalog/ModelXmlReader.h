// The element tree of one camera-model XML file. Entry names are lower-cased; elements whose
// names begin with "Group_" or "Register_" become groups holding further entries, every other
// element a leaf with one attribute ("value", or "cameravalue" when it has that one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ModelCatalog {

// Model files larger than this are not read (real ones are a few kilobytes), and files whose
// elements nest deeper than this are malformed (real ones nest a few levels).
constexpr std::uint64_t kMaxModelFileBytes = 64u << 20;
constexpr std::size_t kMaxModelXmlDepth = 64;

struct CModelXmlNode {
  std::wstring name;
  std::unordered_map<std::wstring, std::wstring> attributes;
  std::unordered_map<std::wstring, std::vector<CModelXmlNode>> children;

  // The entries under a lower-case name, in document order; empty when there are none.
  const std::vector<CModelXmlNode>& Entries(const std::wstring& lowerName) const;
  // An attribute's text; empty when absent.
  std::wstring Attribute(const std::wstring& name) const;
  bool Empty() const { return name.empty() && attributes.empty() && children.empty(); }
};

class CModelXmlReader {
 public:
  // Reads the file into a tree whose root holds the entries of the document's root element.
  // Never fails: a missing, unreadable or malformed file (nested past kMaxModelXmlDepth
  // included) gives an empty root. Collects the
  // parameters of the configuration-checker entries as it goes.
  CModelXmlNode Read(const std::filesystem::path& path);
  // Parameter name -> value of the last read (the first occurrence of a name wins).
  const std::map<std::wstring, std::wstring>& Parameters() const { return m_parameters; }

 private:
  std::map<std::wstring, std::wstring> m_parameters;
};

// Lower-cases a name by the Unicode case mapping, without touching the process locale.
std::wstring LowerCaseName(std::wstring_view name);

}  // namespace ModelCatalog
