/*
 * Builds interface text from a format with %s, %d, %g and %%, checked strictly against typed
 * arguments. FormatUiText walks the format once and takes the arguments in order; a wrong type, an
 * unknown conversion, or too few or too many arguments gives nullopt and no partial text.
 * FormatUiTextOr then tries the fallback with the same arguments, and gives empty text if that
 * fails too.
 */
#include "base/UiTextFormat.h"

#include <charconv>
#include <string>

namespace shell {

namespace {

void AppendInteger(std::wstring& out, long long value, bool zeroPad, int width) {
  char digits[32];
  // Adding 1 before the negation keeps the lowest long long from overflowing; the 1ULL puts it
  // back in unsigned arithmetic.
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value < 0 ? -(value + 1) + 1ULL : value + 0ULL);
  (void)ec;
  const std::string magnitude(digits, end);
  const std::size_t length = magnitude.size() + (value < 0 ? 1 : 0);
  // The sign counts towards the width: -5 at width 4 gives pad 2, so "-005" with zeros, or two
  // blanks and then "-5" without.
  const std::size_t pad = width > 0 && std::size_t(width) > length ? std::size_t(width) - length : 0;
  if (!zeroPad) out.append(pad, L' ');
  if (value < 0) out += L'-';
  if (zeroPad) out.append(pad, L'0');
  out.append(magnitude.begin(), magnitude.end());
}

void AppendNumber(std::wstring& out, double value) {
  char digits[64];
  // Six significant digits, as printf gives for %g: 1234567 becomes 1.23457e+06.
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
  if (ec != std::errc()) return;
  out.append(digits, end);
}

}  // namespace

std::optional<std::wstring> FormatUiText(std::wstring_view format, std::initializer_list<CFormatArg> args) {
  std::wstring out;
  out.reserve(format.size() + 16);
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const wchar_t c = format[i];
    if (c != L'%') {
      out += c;
      continue;
    }
    if (++i >= format.size()) return std::nullopt;  // a lone '%' at the end
    if (format[i] == L'%') {
      out += L'%';
      continue;
    }
    bool zeroPad = false;
    if (format[i] == L'0') {
      zeroPad = true;
      ++i;
    }
    int width = 0, widthDigits = 0;
    while (i < format.size() && format[i] >= L'0' && format[i] <= L'9') {
      // At most two width digits may follow the optional zero: %05d passes with width 5, %100d is
      // refused.
      if (++widthDigits > 2) return std::nullopt;
      width = width * 10 + int(format[i] - L'0');
      ++i;
    }
    if (i >= format.size() || next == args.end()) return std::nullopt;
    const CFormatArg& arg = *next++;
    const wchar_t conversion = format[i];
    const bool plain = !zeroPad && widthDigits == 0;
    if (conversion == L's' && plain && arg.GetKind() == CFormatArg::Kind::kText) {
      out += arg.Text();
    } else if (conversion == L'd' && arg.GetKind() == CFormatArg::Kind::kInteger) {
      AppendInteger(out, arg.Integer(), zeroPad, width);
    } else if (conversion == L'g' && plain && arg.GetKind() == CFormatArg::Kind::kNumber) {
      AppendNumber(out, arg.Number());
    } else {
      return std::nullopt;
    }
  }
  if (next != args.end()) return std::nullopt;  // an argument the text leaves out
  return out;
}

std::wstring FormatUiTextOr(std::wstring_view format, std::wstring_view fallback,
                            std::initializer_list<CFormatArg> args) {
  if (std::optional<std::wstring> text = FormatUiText(format, args)) return *std::move(text);
  return FormatUiText(fallback, args).value_or(std::wstring());
}

}  // namespace shell
