// BSTR: a length-prefixed UTF-16 string. The pointer addresses the first character; the
// 32-bit byte length sits just before it and a NUL follows the text. A null BSTR and an
// empty one are different values: the null pointer, and an allocated string of length 0
// (both report length 0). BSTRs are allocated with the C heap, so one module may free what
// another allocated.
#pragma once

#include "platform/com/types.h"

#include <string>
#include <string_view>
#include <utility>

using BSTR = OLECHAR*;

// A new BSTR holding the NUL-terminated text; null for a null text or no memory.
BSTR SysAllocString(const OLECHAR* text);
// A new BSTR of length characters, copied from text, or zero-filled when text is null;
// null when no memory or the length cannot be represented.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);  // null is fine
UINT SysStringLen(BSTR text);   // characters; 0 for null
UINT SysStringByteLen(BSTR text);

namespace platform {

// Conversions at the boundary (wide text in code, UTF-16 in BSTRs).
BSTR AllocBstr(std::wstring_view text);      // never null unless out of memory
BSTR AllocBstr(std::u16string_view text);
std::wstring BstrToWide(BSTR text);          // null gives empty
inline std::u16string_view BstrView(BSTR text) { return {text ? text : u"", SysStringLen(text)}; }

// An owning BSTR; null until given a value.
class CBstr {
 public:
  CBstr() = default;
  explicit CBstr(std::wstring_view text) : m_str(AllocBstr(text)) {}
  explicit CBstr(std::u16string_view text) : m_str(AllocBstr(text)) {}
  CBstr(const CBstr& other) : m_str(other.m_str ? SysAllocStringLen(other.m_str, other.Length()) : nullptr) {}
  CBstr(CBstr&& other) noexcept : m_str(std::exchange(other.m_str, nullptr)) {}
  CBstr& operator=(CBstr other) noexcept {
    std::swap(m_str, other.m_str);
    return *this;
  }
  ~CBstr() { SysFreeString(m_str); }

  BSTR Get() const { return m_str; }
  operator BSTR() const { return m_str; }
  bool IsNull() const { return m_str == nullptr; }
  UINT Length() const { return SysStringLen(m_str); }
  std::wstring ToWide() const { return BstrToWide(m_str); }
  std::u16string_view View() const { return BstrView(m_str); }

  // Frees the held string and gives the address for an out parameter.
  BSTR* Receive() {
    Reset();
    return &m_str;
  }
  void Attach(BSTR text) {
    Reset();
    m_str = text;
  }
  BSTR Detach() { return std::exchange(m_str, nullptr); }
  void Reset() { SysFreeString(std::exchange(m_str, nullptr)); }

 private:
  BSTR m_str = nullptr;
};

}  // namespace platform
