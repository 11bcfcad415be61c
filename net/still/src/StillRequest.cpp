/*
 * Composes the text of a picture request from option entries and settings, as wide text that is
 * turned into bytes at the end. BuildRequest settles agent mode and credentials, runs the cookie
 * request if one is due, and gathers the query pieces in a fixed order: resolution, quality, other
 * parameters, authentication, agent parameters. Joined with "&", they go behind the path for GET
 * or into the body for POST. The list functions translate a size or quality into the camera's own
 * word, and EvaluateQuality computes a quality given as an expression.
 */
#include "still/StillRequest.h"

#include "KestraLib/Exception.h"
#include "media/base64.h"
#include "net/SocketHelpers.h"
#include "net/VCalcParser.h"
#include "platform/profile.h"
#include "platform/text.h"

#include <cmath>
#include <cstdint>
#include <cwctype>
#include <limits>
#include <vector>

namespace still {
namespace {

// A missing entry reads like an empty one; Present is for the places where the difference counts.
std::wstring Option(const OptionMap& options, const wchar_t* key) {
  const auto it = options.find(key);
  return it == options.end() ? std::wstring() : it->second;
}

bool Present(const OptionMap& options, const wchar_t* key) { return options.count(key) != 0; }

std::wstring Trim(const std::wstring& text) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; };
  std::size_t from = 0, to = text.size();
  while (from < to && blank(text[from])) ++from;
  while (to > from && blank(text[to - 1])) --to;
  return text.substr(from, to - from);
}

std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
  // The search resumes behind the inserted text, so a replacement that contains the placeholder is
  // not replaced again. The from text must not be empty: it would be found everywhere and the loop
  // would not end.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::wstring::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != L'\0'; ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  // Both texts must end together, so neither "GE" nor "GETS" equals "GET".
  return i == a.size() && b[i] == L'\0';
}

std::wstring Decimal(long long value) { return std::to_wstring(value); }

// The key=value items of a "{{...}}" list, in order.
std::vector<std::pair<std::wstring, std::wstring>> ListItems(const std::wstring& format) {
  std::vector<std::pair<std::wstring, std::wstring>> items;
  // Relies on IsValueList having accepted the format, so "}}" exists from position 2 on; "{{}}"
  // gives an empty body.
  const std::size_t close = format.find(L"}}", 2);
  const std::wstring body = format.substr(2, close - 2);
  std::size_t from = 0;
  // The equal case handles an empty body and a trailing comma: substr at the very end gives an
  // empty item, which is skipped.
  while (from <= body.size()) {
    std::size_t comma = body.find(L',', from);
    if (comma == std::wstring::npos) comma = body.size();
    const std::wstring item = Trim(body.substr(from, comma - from));
    const std::size_t equals = item.find(L'=');
    // Only the first "=" splits, so "a=b=c" gives the key "a" and the value "b=c"; "VGA" and
    // "=VGA" are dropped.
    if (equals != std::wstring::npos && equals >= 1) items.emplace_back(item.substr(0, equals), item.substr(equals + 1));
    from = comma + 1;
  }
  return items;
}

// The evaluator's result for the quality template, as the value sent.
std::wstring EvaluateQuality(const std::wstring& expression, const KestraLib::CThrowSite& site) {
  double value = 0;
  try {
    CVCalcParser parser;
    value = parser.Evaluate(platform::WideToUtf8(expression));
  } catch (const CVCalcParserException& e) {
    site.Throw<KestraLib::CException_InstallDataError>(
        __LINE__, L"Quality_Format is no expression the evaluator accepts: " + platform::Utf8ToWide(e.Message()) +
                      L" (code " + Decimal(e.Code()) + L", position " + Decimal(e.Position()) + L")");
  }
  // Truncated toward zero; a value no int holds is install data no camera can take.
  if (!std::isfinite(value) || std::trunc(value) < std::numeric_limits<int>::min() ||
      std::trunc(value) > std::numeric_limits<int>::max())
    site.Throw<KestraLib::CException_InstallDataError>(__LINE__, L"Quality_Format gives a value out of range");
  // The checks above must come first, since converting a NaN or an out-of-range double to int is
  // undefined. 7.9 gives 7 and -7.9 gives -7; 2147483647.5 still passes, because the range is
  // tested after truncation.
  return Decimal(static_cast<int>(std::trunc(value)));
}

}  // namespace

bool IsValueList(const std::wstring& format) {
  // The braces must open the text: with a blank before them the format counts as a template.
  return format.rfind(L"{{", 0) == 0 && format.find(L"}}", 2) != std::wstring::npos;
}

std::wstring ResolutionFromList(const std::wstring& format, int width, int height) {
  for (const auto& [key, value] : ListItems(format)) {
    const std::size_t star = key.find(L'*');
    const int w = platform::Wtoi(key.substr(0, star));
    // A key without "*" is read as a width with height 0.
    const int h = star == std::wstring::npos ? 0 : platform::Wtoi(key.substr(star + 1));
    if (w == width && h == height) return value;
  }
  return std::wstring();
}

std::wstring QualityFromList(const std::wstring& format, int quality) {
  // An unset quality arrives as -1 and would otherwise match the first key of 0 or more.
  if (quality < 0) return std::wstring();
  // List order decides, not the nearest key, so keys should ascend. For
  // "{{30=low,60=mid,100=high}}" quality 50 gives "mid"; above 100 the result is empty.
  for (const auto& [key, value] : ListItems(format))
    if (platform::Wtoi(key) >= quality) return value;
  return std::wstring();
}

std::wstring CookieFromSetCookie(const std::string& value) {
  // Tests the untrimmed value, attributes included, so a control character behind the ";" also
  // voids the cookie. "sid=42; Path=/" gives "sid=42".
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7F) return std::wstring();
  std::wstring cookie = Trim(platform::Utf8ToWide(value));
  const std::size_t semicolon = cookie.find(L';');
  if (semicolon != std::wstring::npos) cookie = Trim(cookie.substr(0, semicolon));
  return cookie;
}

// The options, network and image pointers of the input must be set; they are dereferenced
// unchecked. The cookie is changed only through getCookie.
CRequest BuildRequest(const CRequestInput& input, std::wstring& cookie, const CookieRequester& getCookie) {
  const OptionMap& options = *input.options;
  const KestraLib::CNetworkConfig& network = *input.network;
  const KestraLib::CImageConfig& image = *input.image;
  CRequest request;

  const bool agentVariant = input.variant == Variant::kAgent;
  request.agentMode = agentVariant && network.IsConnectCameraAgent();
  const bool disableResolution = agentVariant && network.GetDisableResolution();
  const bool disableQuality = agentVariant && network.GetDisableQuality();

  if (Present(options, L"extern_image_data"))
    request.trailingCount = std::max(0, platform::Wtoi(Option(options, L"extern_image_data")));

  // Credentials, without a length limit.
  const std::string pair = SocketWideToNarrow(network.GetUser()) + ":" + SocketWideToNarrow(network.GetPassword());
  // User "a" with password "b" gives "a:b" and so "YTpi". The same text serves the Authorization
  // header and the query parameter.
  const std::string base64 = Base64Encode(reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size());
  const std::wstring authorization = L"Authorization: Basic " + platform::Utf8ToWide(base64) + L"\r\n";
  const std::wstring host =
      request.agentMode
          ? L"Host: " + network.GetCameraAgentServer() + L":" + Decimal(network.GetCameraAgentPort()) + L"\r\n"
          : L"Host: " + network.GetServer() + L"\r\n";

  // Has to run before the Cookie line is written below, because the callback may fill the cookie
  // through the caller's reference.
  if (!request.agentMode && Present(options, L"object_getcookie") && cookie.empty() && getCookie) {
    const std::wstring extra = input.variant == Variant::kSx ? L"Accept: */*\r\n" + authorization
                                                              : L"Accept: *\r\n" + host + authorization;
    const std::wstring path = Option(options, L"object_getcookie");
    getCookie(path, SocketWideToNarrow(L"GET " + path + L" HTTP/1.1\r\n" + extra + L"\r\n"));
  }

  const std::wstring authName = Option(options, L"authentication");
  std::wstring type = Option(options, L"type");
  if (type.empty()) type = L"GET";
  const std::wstring path =
      Option(options, input.variant == Variant::kSx && input.resolutionRequest ? L"resolution_object" : L"object");
  const std::wstring resolutionName = Option(options, L"resolution");
  const std::wstring qualityName = Option(options, L"quality");
  const std::wstring resolutionFormat = Option(options, L"Resolution_Format");
  const std::wstring qualityFormat = Option(options, L"Quality_Format");
  std::wstring otherParam = Option(options, L"OtherParam");

  std::vector<std::wstring> query;
  if (!disableResolution) {
    // Without a set resolution both numbers are -1, which no ordinary list key matches.
    const int width = image.HasResolution() ? image.GetResolutionWidth() : -1;
    const int height = image.HasResolution() ? image.GetResolutionHeight() : -1;
    const std::wstring value =
        IsValueList(resolutionFormat)
            ? ResolutionFromList(resolutionFormat, width, height)
            : ReplaceAll(ReplaceAll(resolutionFormat, L"[width]", Decimal(width)), L"[height]", Decimal(height));
    // Without a name the parameter is left out; with a name but no value it is sent as "name=".
    if (!resolutionName.empty()) query.push_back(resolutionName + L"=" + value);
  }
  if (!disableQuality) {
    const int quality = image.HasQuality() ? image.GetQuality() : -1;
    std::wstring value;
    if (IsValueList(qualityFormat)) {
      value = QualityFromList(qualityFormat, quality);
    } else if (image.HasQuality()) {
      const std::wstring expression = ReplaceAll(qualityFormat, L"[quality]", Decimal(quality));
      // Evaluated before the name is looked at, so a rejected expression throws even when no
      // quality parameter would be sent.
      if (!expression.empty()) value = EvaluateQuality(expression, input.site);
    }
    if (!qualityName.empty()) query.push_back(qualityName + L"=" + value);
  }
  if (input.variant == Variant::kSx) {
    otherParam = ReplaceAll(otherParam, L"[user]", UrlEscape(network.GetUser()));
    otherParam = ReplaceAll(otherParam, L"[password]", UrlEscape(network.GetPassword()));
  }
  // Added as it stands, so the entry may hold several parameters with "&" between them.
  if (!otherParam.empty()) query.push_back(otherParam);
  // Escaped because the "+", "/" and "=" of base64 can have meanings of their own in a query.
  if (!authName.empty()) query.push_back(authName + L"=" + UrlEscape(platform::Utf8ToWide(base64)));
  // Tests the mode, not the variant: an agent taker that connects directly to the camera sends
  // none of these.
  if (request.agentMode) {
    const std::wstring cameraIdName = Option(options, L"am_camera_id");
    if (!cameraIdName.empty()) query.push_back(cameraIdName + L"=" + Decimal(network.GetAgentManagerCameraId()));
    const std::wstring key = network.GetCameraAgentRegistrationKey();
    if (!key.empty()) query.push_back(L"ca_registration_key=" + UrlEscape(key));
  }
  std::wstring queryText;
  for (std::size_t i = 0; i < query.size(); ++i) queryText += (i ? L"&" : L"") + query[i];
  // Converted before the request line is built, because Content-Length must count bytes, which can
  // differ from the number of wide characters.
  const std::string queryBytes = SocketWideToNarrow(queryText);

  const bool get = EqualsNoCase(type, L"GET");
  std::wstring text;
  if (!get) {
    text = L"POST " + path + L" HTTP/1.1\r\nContent-Length: " + Decimal(static_cast<long long>(queryBytes.size())) +
           L"\r\n";
  } else if (!queryText.empty()) {
    text = L"GET " + path + L"?" + queryText + L" HTTP/1.1\r\n";
  } else {
    text = L"GET " + path + L" HTTP/1.1\r\n";
  }
  text += request.agentMode ? L"Connection: keep-alive\r\n"
                            : L"Accept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n";
  if (!cookie.empty()) text += L"Cookie: " + cookie + L"\r\n";
  // A named query parameter replaces this header, and agent mode leaves it out in either case.
  if (authName.empty() && !request.agentMode) text += authorization;
  // The second line break makes the blank line that ends the header.
  text += host + L"\r\n";
  request.text = SocketWideToNarrow(text);
  // Appends the very bytes counted for Content-Length, behind the blank line.
  if (EqualsNoCase(type, L"POST")) request.text += queryBytes + "\r\n";
  return request;
}

}  // namespace still
