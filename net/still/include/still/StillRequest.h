// The request of a still-image taker, built from the camera-model entries (the option map) and
// the network and image configurations: the path, the resolution and quality values (a
// template, a "{{key=value,...}}" list, or for the quality an expression the evaluator
// computes), further parameters, the credentials (an Authorization header, or a query
// parameter named by "authentication"), the cookie, and GET or POST.
//
// The three takers differ only in their variant: the plain taker; the camera-agent taker,
// which may send through the agent (ConnectCameraAgent present), can leave out resolution or
// quality (DisableResolution, DisableQuality) and adds the agent's parameters; the Sx taker,
// which fills "[user]" and "[password]" into OtherParam and has a resolution request of its
// own. Values put into the query from settings (user, password, registration key) are
// URL-escaped, so none of them can change the request's structure.
#pragma once

#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/ThrowSite.h"

#include <functional>
#include <map>
#include <string>

namespace still {

using OptionMap = std::map<std::wstring, std::wstring>;

enum class Variant { kPlain, kAgent, kSx };

struct CRequestInput {
  Variant variant = Variant::kPlain;
  const OptionMap* options = nullptr;
  const KestraLib::CNetworkConfig* network = nullptr;
  const KestraLib::CImageConfig* image = nullptr;
  // Sx: the request of "resolution_object" instead of "object".
  bool resolutionRequest = false;
  // Where a rejected quality expression is thrown from (the taker's source and revision).
  KestraLib::CThrowSite site{"Unknown Revision", "./StaticImageObject.cpp"};
};

struct CRequest {
  std::string text;       // the bytes to send
  int trailingCount = 0;  // "extern_image_data": bytes at the end of a body that are no picture
  bool agentMode = false;
};

// Runs the cookie request: its path and its whole request text.
using CookieRequester = std::function<void(const std::wstring& path, const std::string& request)>;

// Builds the request. The cookie (held by the caller) goes into a Cookie line; when
// "object_getcookie" is given outside agent mode and no cookie is held yet, getCookie runs
// first and may set it. A quality expression the evaluator rejects throws
// KestraLib::CException_InstallDataError with the evaluator's message, code and position,
// before anything is sent.
CRequest BuildRequest(const CRequestInput& input, std::wstring& cookie, const CookieRequester& getCookie);

// The value of "key" in a "{{...}}" list ("{{640*480=VGA,320*240=QVGA}}"): the items between
// "{{" and "}}", split at ",", trimmed, each split at its first "=" (items without one after
// their first character are skipped). The first item whose key matches gives the value.
// Resolution keys are "width*height"; a quality key matches when it is at least the quality.
bool IsValueList(const std::wstring& format);
std::wstring ResolutionFromList(const std::wstring& format, int width, int height);
std::wstring QualityFromList(const std::wstring& format, int quality);

// The cookie of a Set-Cookie value: trimmed, cut before its first ";"; empty when it holds
// a control character (it would end up in the next request's header lines).
std::wstring CookieFromSetCookie(const std::string& value);

}  // namespace still
