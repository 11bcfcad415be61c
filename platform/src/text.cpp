#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalar(char32_t c) { return c < 0x110000 && (c < 0xD800 || c > 0xDFFF); }

// Decodes one UTF-8 sequence at text[i]; advances i. Malformed input gives U+FFFD, consumes
// one byte and clears *wellFormed.
char32_t DecodeUtf8(std::string_view text, std::size_t& i, bool* wellFormed = nullptr) {
  const auto malformed = [&] {
    ++i;
    if (wellFormed != nullptr) *wellFormed = false;
    return kReplacement;
  };
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  char32_t c;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    c = b0 & 0x07;
  } else {
    return malformed();
  }
  if (text.size() - i <= static_cast<std::size_t>(extra)) return malformed();
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return malformed();
    c = (c << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (c < kMin[extra] || !IsScalar(c)) return malformed();
  i += extra + 1;
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (c >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  }
}

// Decodes one UTF-16 unit or surrogate pair; a lone surrogate gives U+FFFD.
char32_t DecodeUtf16(std::u16string_view text, std::size_t& i) {
  const char16_t u = text[i++];
  if (u >= 0xD800 && u <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
    return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i++] - 0xDC00);
  }
  if (u >= 0xD800 && u <= 0xDFFF) return kReplacement;
  return u;
}

// Runs iconv over the whole input; an unconvertible input unit is replaced by
// `replacement` (already in the target encoding) and skipped (`skip` bytes).
std::string Iconv(const char* to, const char* from, std::string_view in, std::string_view replacement,
                  std::size_t skip) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out;
  std::vector<char> buffer(4 * in.size() + 16);
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  while (left > 0) {
    char* dst = buffer.data();
    std::size_t room = buffer.size();
    const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer.data(), dst - buffer.data());
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (truncated sequence): replace one input unit.
    out.append(replacement);
    const std::size_t n = skip < left ? skip : left;
    src += n;
    left -= n;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  iconv_close(cd);
  return out;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text) {
  std::wstring out(text.size(), L'\0');
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {  // the common ASCII case without the decoder
      out[n++] = static_cast<wchar_t>(b0);
      ++i;
    } else {
      out[n++] = static_cast<wchar_t>(DecodeUtf8(text, i));
    }
  }
  out.resize(n);
  return out;
}

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) AppendUtf8(out, static_cast<char32_t>(c));
  return out;
}

std::u16string WideToUtf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t c : text) AppendUtf16(out, static_cast<char32_t>(c));
  return out;
}

std::wstring Utf16ToWide(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out += static_cast<wchar_t>(DecodeUtf16(text, i));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) AppendUtf16(out, DecodeUtf8(text, i));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) AppendUtf8(out, DecodeUtf16(text, i));
  return out;
}

std::wstring Cp932ToWide(std::string_view text) {
  // CP932 -> UTF-8 with U+FFFD for bytes that do not decode, then UTF-8 -> wide.
  return Utf8ToWide(Iconv("UTF-8", "CP932", text, "\xEF\xBF\xBD", 1));
}

std::string WideToCp932(std::wstring_view text) {
  // Encode from UTF-32LE so that one unconvertible character is exactly 4 input bytes.
  std::u32string wide(text.begin(), text.end());
  for (auto& c : wide)
    if (!IsScalar(c)) c = U'?';
  std::string_view bytes(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char32_t));
  return Iconv("CP932", "UTF-32LE", bytes, "?", 4);
}

bool IsValidUtf8(std::string_view text) {
  bool wellFormed = true;
  for (std::size_t i = 0; i < text.size() && wellFormed;) DecodeUtf8(text, i, &wellFormed);
  return wellFormed;
}

std::size_t Utf16Length(std::wstring_view text) {
  std::size_t n = 0;
  for (wchar_t c : text) n += static_cast<char32_t>(c) >= 0x10000 ? 2 : 1;
  return n;
}

namespace {

// A key whose order is the UTF-16 unit order of the character: characters above U+FFFF take
// the place of their lead surrogates (D800..DBFF), and U+E000..U+FFFF move above them all.
std::uint32_t Utf16OrderKey(wchar_t w) {
  char32_t c = static_cast<char32_t>(w);
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0xD800) return c;
  if (c >= 0x10000) return c - 0x10000 + 0xD800;
  return c + 0x100000;
}

}  // namespace

int CompareUtf16(std::wstring_view a, std::wstring_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const std::uint32_t ka = Utf16OrderKey(a[i]);
    const std::uint32_t kb = Utf16OrderKey(b[i]);
    if (ka != kb) return ka < kb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace platform
