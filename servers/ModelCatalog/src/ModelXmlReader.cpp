#include "ModelCatalog/ModelXmlReader.h"

#include <locale.h>
#include <wctype.h>

#include <rapidxml/rapidxml.hpp>

#include "platform/text.h"
#include "platform/whole_file.h"
#include "platform/xml_depth.h"

namespace ModelCatalog {

namespace {

// The parser works on the UTF-8 bytes: its character tables look at one byte, so wide
// characters would be misread by their low byte (U+3022 as a quote). Names and attribute
// texts are converted to wide text as they go into the tree.
using Node = rapidxml::xml_node<char>;

std::wstring Wide(const char* text, std::size_t size) {
  return platform::Utf8ToWide(std::string_view(text, size));
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

const rapidxml::xml_attribute<char>* FindAttribute(const Node* node, const char* name) {
  return node->first_attribute(name, 0, true);
}

void CollectParameters(const Node* element, std::map<std::wstring, std::wstring>& parameters) {
  for (const Node* child = element->first_node(); child != nullptr;
       child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    if (std::string_view(child->name(), child->name_size()) != "param") continue;
    const auto* name = FindAttribute(child, "name");
    const auto* value = FindAttribute(child, "value");
    if (name == nullptr || value == nullptr) continue;
    parameters.emplace(Wide(name->value(), name->value_size()),
                       Wide(value->value(), value->value_size()));
  }
}

void BuildChildren(const Node* element, CModelXmlNode& into,
                   std::map<std::wstring, std::wstring>& parameters) {
  for (const Node* child = element->first_node(); child != nullptr;
       child = child->next_sibling()) {
    // Text content and other non-element nodes carry no entry.
    if (child->type() != rapidxml::node_element) continue;
    const std::string_view name(child->name(), child->name_size());
    CModelXmlNode node;
    node.name = LowerCaseName(Wide(name.data(), name.size()));
    if (StartsWith(name, "Group_") || StartsWith(name, "Register_")) {
      BuildChildren(child, node, parameters);
    } else {
      const auto* value = FindAttribute(child, "value");
      const auto* cameraValue = FindAttribute(child, "cameravalue");
      if (value != nullptr && cameraValue == nullptr)
        node.attributes[L"value"] = Wide(value->value(), value->value_size());
      else
        node.attributes[L"cameravalue"] =
            cameraValue == nullptr ? std::wstring()
                                   : Wide(cameraValue->value(), cameraValue->value_size());
      if (StartsWith(name, "DLL_CameraConfigChecker") && value != nullptr)
        CollectParameters(child, parameters);
    }
    std::wstring key = node.name;
    into.children[key].push_back(std::move(node));
  }
}

}  // namespace

std::wstring LowerCaseName(std::wstring_view name) {
  // The C.UTF-8 locale object gives the Unicode simple case mapping; it is used explicitly,
  // so the process and thread locales stay as they are.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::wstring lower(name);
  for (wchar_t& c : lower) {
    if (c >= L'A' && c <= L'Z')
      c = static_cast<wchar_t>(c - L'A' + L'a');
    else if (c >= 0x80 && utf8 != static_cast<locale_t>(0))
      c = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), utf8));
  }
  return lower;
}

const std::vector<CModelXmlNode>& CModelXmlNode::Entries(const std::wstring& lowerName) const {
  static const std::vector<CModelXmlNode> kNone;
  const auto it = children.find(lowerName);
  return it == children.end() ? kNone : it->second;
}

std::wstring CModelXmlNode::Attribute(const std::wstring& attribute) const {
  const auto it = attributes.find(attribute);
  return it == attributes.end() ? std::wstring() : it->second;
}

CModelXmlNode CModelXmlReader::Read(const std::filesystem::path& path) {
  m_parameters.clear();
  std::string bytes;
  if (platform::ReadWholeFile(path, bytes, kMaxModelFileBytes) != platform::WholeFileStatus::Ok)
    return {};
  // The text ends at the first NUL byte; a byte-order mark before the first tag is skipped.
  bytes.resize(std::string_view(bytes.c_str()).size());
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  if (bytes.empty()) return {};
  // The parser and the tree builder recurse once per level: a file nested past any real model
  // file is refused before either can run the stack out.
  if (platform::XmlElementDepth(bytes, kMaxModelXmlDepth) > kMaxModelXmlDepth) return {};
  bytes.push_back('\0');

  CModelXmlNode root;
  try {
    rapidxml::xml_document<char> document;
    document.parse<0>(bytes.data());
    const Node* element = document.first_node();
    while (element != nullptr && element->type() != rapidxml::node_element)
      element = element->next_sibling();
    if (element == nullptr) return {};
    BuildChildren(element, root, m_parameters);
  } catch (const rapidxml::parse_error&) {
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
  return root;
}

}  // namespace ModelCatalog
