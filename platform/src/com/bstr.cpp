/*
 * Allocates, measures and frees length-prefixed UTF-16 strings. A BSTR points at the characters,
 * just past the prefix, so the length is read and the block freed by stepping back from it.
 */
#include "platform/com/bstr.h"

#include "platform/text.h"

#include <cstdlib>
#include <cstring>

namespace {

// Layout of one allocation: the 32-bit byte length, then the characters, then a NUL.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::uint32_t* PrefixOf(BSTR text) {
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - kPrefix);
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // Keeps prefix, text and NUL within 32 bits: with 2-byte characters the limit is 2147483644.
  constexpr std::uint64_t kMaxLength = (0xFFFFFFFFull - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR);
  if (length > kMaxLength) return nullptr;
  const std::size_t bytes = std::size_t(length) * sizeof(OLECHAR);
  void* block = std::malloc(kPrefix + bytes + sizeof(OLECHAR));
  if (!block) return nullptr;
  *static_cast<std::uint32_t*>(block) = static_cast<std::uint32_t>(bytes);
  BSTR out = reinterpret_cast<BSTR>(static_cast<char*>(block) + kPrefix);
  // Without a source the characters are zeroed, giving the caller a buffer of the asked length.
  if (text)
    std::memcpy(out, text, bytes);
  else
    std::memset(out, 0, bytes);
  out[length] = u'\0';
  return out;
}

BSTR SysAllocString(const OLECHAR* text) {
  // Null stays null and does not become an empty string.
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text) {
  if (text) std::free(PrefixOf(text));
}

UINT SysStringByteLen(BSTR text) { return text ? *PrefixOf(text) : 0; }

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

namespace platform {

BSTR AllocBstr(std::u16string_view text) {
  // Checked before the cast, which would cut a length of 0x100000001 down to 1.
  if (text.size() > 0xFFFFFFFFu) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

BSTR AllocBstr(std::wstring_view text) { return AllocBstr(WideToUtf16(text)); }

std::wstring BstrToWide(BSTR text) { return Utf16ToWide(BstrView(text)); }

}  // namespace platform
