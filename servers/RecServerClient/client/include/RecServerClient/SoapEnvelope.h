// SOAP 1.1 RPC/encoded messages of the recording-server services: the request envelope is
// written from a part structure's fields in their order, and an answer's output part is read
// back into a structure, its fields matched by name.
//
// A part structure names its fields through a Visit member:
//   template <class V> void Visit(V& v) { v("sessionKey", sessionKey); v("cameraId", cameraId); }
// Field types: int (XML Schema int), bool (boolean), SoapString (a nullable string: nothing is
// nil) and std::vector<T> of an element structure T with its own Visit and a kTypeName (a
// SOAP-encoded array).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace RsSoap {

using SoapString = std::optional<std::wstring>;

inline constexpr char kEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char kEncodingNamespace[] = "http://schemas.xmlsoap.org/soap/encoding/";

// Writes the envelope of one operation: the operation element in the service namespace
// (prefix snp), the input part element, then one element per field.
class CSoapEnvelopeWriter {
 public:
  CSoapEnvelopeWriter(std::string_view serviceNamespace, std::string_view operation, std::string_view part);

  void operator()(const char* name, int value);
  void operator()(const char* name, bool value);
  void operator()(const char* name, const SoapString& value);
  template <class T>
  void operator()(const char* name, const std::vector<T>& items) {
    BeginArray(name, T::kTypeName, items.size());
    for (T item : items) {
      m_text += "<item>";
      item.Visit(*this);
      m_text += "</item>";
    }
    EndElement(name);
  }

  // The whole envelope (no XML declaration).
  std::string Finish();

 private:
  void BeginArray(const char* name, const char* typeName, std::size_t count);
  void EndElement(const char* name);

  std::string m_text;
  std::string m_operation;
  std::string m_part;
};

// Fills a structure from the children of one element; a child whose text does not parse as the
// field's type marks the read failed. Missing fields keep their values; unknown ones are skipped.
class CSoapFieldReader {
 public:
  explicit CSoapFieldReader(pugi::xml_node node) : m_node(node) {}

  void operator()(const char* name, int& value);
  void operator()(const char* name, bool& value);
  void operator()(const char* name, SoapString& value);
  template <class T>
  void operator()(const char* name, std::vector<T>& items) {
    const pugi::xml_node array = Child(name);
    if (!array) return;
    items.clear();
    for (pugi::xml_node item = array.first_child(); item; item = item.next_sibling()) {
      if (item.type() != pugi::node_element) continue;
      T element{};
      CSoapFieldReader reader(item);
      element.Visit(reader);
      if (!reader.Ok()) m_ok = false;
      items.push_back(std::move(element));
    }
  }

  bool Ok() const { return m_ok; }

 private:
  pugi::xml_node Child(const char* name) const;

  pugi::xml_node m_node;
  bool m_ok = true;
};

// An answer of one operation. Open succeeds when the body parses and holds the element
// "<operation>Response" in the service namespace with the output part inside it.
class CSoapAnswerReader {
 public:
  bool Open(std::string_view body, std::string_view serviceNamespace, std::string_view operation,
            std::string_view part);
  template <class T>
  bool Read(T& out) {
    CSoapFieldReader reader(m_part);
    out.Visit(reader);
    return reader.Ok();
  }

 private:
  pugi::xml_document m_document;
  pugi::xml_node m_part;
};

// The namespace of an element or attribute name as the document declares it; empty when none.
std::string NamespaceOf(pugi::xml_node node, std::string_view qualifiedName);
std::string_view LocalName(std::string_view qualifiedName);
// XML Schema int and boolean texts (surrounding XML blanks allowed).
bool ParseSchemaInt(std::string_view text, int& value);
bool ParseSchemaBoolean(std::string_view text, bool& value);

}  // namespace RsSoap
