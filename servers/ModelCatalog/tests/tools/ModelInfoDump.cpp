// model_info_dump <ModelCatalog.so> <model file>...
// Loads the server module by path, makes one KesModelInfo per file through the module's class
// factory and prints every answer as one JSON object per line, for the cross-check against
// an independent reading of the same files. A list result whose VARIANT is not shaped as the
// interface promises (VT_ARRAY | VT_VARIANT, one dimension, lower bound 0, VT_BSTR or VT_I4
// elements, VT_EMPTY when empty) is printed as the text "bad list".
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ModelCatalog/ModelCatalogInterfaces.h"
#include "platform/text.h"

namespace {

std::string Json(const std::wstring& text) {
  std::string out = "\"";
  for (const char c : platform::WideToUtf8(text)) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test below
    // 0x20; the unsigned value keeps it out of the escape branch.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      // The escape takes a backslash, the letter u, four digits and the terminator, 7 characters
      // in all; u is below 0x20 here, so four digits are enough.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Json(BSTR text) { return Json(platform::BstrToWide(text)); }

// A list VARIANT as a JSON array; elementType VT_BSTR or VT_I4.
std::string ListText(const VARIANT& list, VARTYPE elementType) {
  if (list.vt == VT_EMPTY) return "[]";
  // The type must match exactly: an array of plain BSTRs is refused even if its texts are right.
  // The null test has to come before the SafeArray calls below.
  if (list.vt != (VT_ARRAY | VT_VARIANT) || list.parray == nullptr) return "\"bad list\"";
  LONG lower = -1, upper = -1;
  // Dimensions count from 1. Three elements give the bounds 0 and 2; an array with no elements
  // gives the upper bound -1 and is refused, because an empty list must come as VT_EMPTY.
  if (SafeArrayGetDim(list.parray) != 1 || FAILED(SafeArrayGetLBound(list.parray, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(list.parray, 1, &upper)) || lower != 0 || upper < 0)
    return "\"bad list\"";
  std::string out = "[";
  for (LONG i = 0; i <= upper; ++i) {
    VARIANT element;
    VariantInit(&element);
    // The element is a copy that this loop owns, so it is cleared on each pass, also when its type
    // is wrong.
    const bool ok = SUCCEEDED(SafeArrayGetElement(list.parray, &i, &element)) &&
                    element.vt == elementType;
    // The text has to be taken before VariantClear frees the string. Two numbers 5 and 7 build [5
    // and then ,7 before the closing bracket.
    if (ok) out += (i > 0 ? "," : "") + (elementType == VT_BSTR ? Json(element.bstrVal)
                                                                : std::to_string(element.lVal));
    VariantClear(&element);
    // One bad element discards what was built so far, so the result is a complete JSON value and
    // not half an array.
    if (!ok) return "\"bad list\"";
  }
  return out + "]";
}

// Takes over the VARIANT and clears it whether or not the call succeeded, so callers can hand the
// same variable to the next method. The method called must therefore leave a valid VARIANT even
// when it fails. The text "failed" stays distinct from "bad list" and from an empty array.
std::string List(HRESULT result, VARIANT& list, VARTYPE elementType) {
  const std::string text = FAILED(result) ? "\"failed\"" : ListText(list, elementType);
  VariantClear(&list);
  return text;
}

// Prints the number itself and not true or false, so an answer other than 0 or 1 remains visible.
// After a failed call the value may be left from an earlier one and is not printed.
std::string Flag(HRESULT result, LONG value) {
  return FAILED(result) ? "\"failed\"" : std::to_string(value);
}

using ListMethod = HRESULT (IKesModelInfo::*)(BSTR, VARIANT*);
using FormatListMethod = HRESULT (IKesModelInfo::*)(VARIANT*);

// The format list under formatsKey, then under section each format's lists of the table, for
// every format the file names and one it does not (which answers empty lists).
std::string FormatLists(IKesModelInfo* info, FormatListMethod formatList, const char* formatsKey, const char* section,
                        const std::vector<std::pair<const char*, ListMethod>>& lists) {
  VARIANT list;
  HRESULT result = (info->*formatList)(&list);
  std::vector<std::wstring> asked;
  // The names are copied out before List prints and clears the same VARIANT. A failed or empty
  // list leaves asked empty, and then just the made-up name below is queried.
  if (SUCCEEDED(result) && list.vt == (VT_ARRAY | VT_VARIANT)) {
    for (LONG i = 0; i < static_cast<LONG>(list.parray->rgsabound[0].cElements); ++i) {
      VARIANT element;
      VariantInit(&element);
      SafeArrayGetElement(list.parray, &i, &element);
      asked.push_back(platform::BstrToWide(element.bstrVal));
      VariantClear(&element);
    }
  }
  std::string out = std::string(",\"") + formatsKey + "\":" + List(result, list, VT_BSTR);
  // For a file with the formats A and B the section gets three keys: A, B and this name. It is
  // appended after the format list was printed, which shows the file's own names alone.
  asked.push_back(L"no such format");
  out += std::string(",\"") + section + "\":{";
  for (std::size_t f = 0; f < asked.size(); ++f) {
    out += (f ? "," : "") + Json(asked[f]) + ":{";
    bool first = true;
    for (const auto& [name, method] : lists) {
      result = (info->*method)(platform::CBstr(asked[f]), &list);
      out += std::string(first ? "" : ",") + "\"" + name + "\":" + List(result, list, VT_BSTR);
      first = false;
    }
    out += "}";
  }
  return out + "}";
}

// Uses a new object for each file, so no state carries over from the previous one. The line is
// collected in out and printed at the end, in one piece.
void Dump(IClassFactory* factory, const std::wstring& path) {
  platform::CComPtr<IKesModelInfo> info;
  if (FAILED(factory->CreateInstance(nullptr, IKesModelInfo::kIid, info.ReceiveVoid()))) {
    std::printf("{\"error\":\"create\"}\n");
    return;
  }
  // The result is not examined: a line is printed for the file in any case, with null or false
  // where a getter fails.
  info->initialize(platform::CBstr(path));
  std::string out = "{\"path\":" + Json(path);
  platform::CBstr text;
  ULONG number = 0;
  LONG flag = 0;
  out += ",\"fileName\":" + (SUCCEEDED(info->getFileName(text.Receive())) ? Json(text) : "null");
  // Before the full read: the quick scan.
  out += ",\"scanVersion\":" + (SUCCEEDED(info->getVersion(text.Receive())) ? Json(text) : "null");
  out += ",\"scanId\":" + (SUCCEEDED(info->getModelId(&number)) ? std::to_string(number) : "null");
  // Has to stay behind the two scan calls, which are meant to be answered before the full read.
  // Its result decides ok and whether the remaining keys are printed; version and id are then
  // asked again, so a line shows both the scanned and the loaded answer.
  const HRESULT loaded = info->getMakerName(text.Receive());
  out += std::string(",\"ok\":") + (SUCCEEDED(loaded) ? "true" : "false");
  if (SUCCEEDED(loaded)) {
    out += ",\"maker\":" + Json(text);
    info->getModelName(text.Receive());
    out += ",\"model\":" + Json(text);
    info->getVersion(text.Receive());
    out += ",\"version\":" + Json(text);
    info->getModelId(&number);
    out += ",\"id\":" + std::to_string(number);
    info->getPresetMoveCount(&number);
    out += ",\"preset\":" + std::to_string(number);
    // These methods share one signature, so a further flag needs just a row with its key and
    // method.
    const std::pair<const char*, HRESULT (IKesModelInfo::*)(LONG*)> flags[] = {
        {"pan", &IKesModelInfo::canPan},
        {"tilt", &IKesModelInfo::canTilt},
        {"continuousPanTilt", &IKesModelInfo::canContinuousPanTilt},
        {"continuousZoom", &IKesModelInfo::canContinuousZoom},
        {"absolutePosition", &IKesModelInfo::canAbsolutePosition},
        {"relativeZoom", &IKesModelInfo::canRelativeZoom},
        {"homePosition", &IKesModelInfo::canHomePosition},
        {"centering", &IKesModelInfo::canCentering},
        {"audioIn", &IKesModelInfo::canAudioIn},
        {"audioOut", &IKesModelInfo::canAudioOut},
        {"ftp", &IKesModelInfo::canFtp}};
    for (const auto& [name, method] : flags) {
      // The raw pointer is needed because the ->* operator does not go through a smart pointer's
      // own -> operator.
      const HRESULT result = (info.Get()->*method)(&flag);
      out += std::string(",\"") + name + "\":" + Flag(result, flag);
    }
    VARIANT list;
    HRESULT result = info->getEventImagePreSheetList(&list);
    out += ",\"preImages\":" + List(result, list, VT_I4);
    result = info->getNameOfOnvifDiscoveryResponseList(&list);
    out += ",\"discovery\":" + List(result, list, VT_BSTR);

    // The audio lists are asked per motion format, so each motion format yields six lists and each
    // image format below three.
    out += FormatLists(info, &IKesModelInfo::getMotionFormatList, "motionFormats", "motion",
                       {{"motion_transport", &IKesModelInfo::getMotionTransportList},
                        {"motion_resolution", &IKesModelInfo::getMotionResolutionList},
                        {"motion_quality", &IKesModelInfo::getMotionQualityList},
                        {"motion_fps", &IKesModelInfo::getMotionFpsList},
                        {"audio_transport", &IKesModelInfo::getMotionAudioTransportList},
                        {"audio_format", &IKesModelInfo::getMotionAudioFormatList}});
    out += FormatLists(info, &IKesModelInfo::getImageFormatList, "imageFormats", "image",
                       {{"image_transport", &IKesModelInfo::getImageTransportList},
                        {"image_resolution", &IKesModelInfo::getImageResolutionList},
                        {"image_quality", &IKesModelInfo::getImageQualityList}});
  }
  // The opening brace was written with the path; the closing one is added here for loaded and
  // failed files alike.
  std::printf("%s}\n", out.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Exit codes: 2 for wrong usage, 1 when the module or its factory is not available, otherwise 0,
  // even if single files failed, since their lines tell that.
  if (argc < 2) {
    std::fprintf(stderr, "usage: model_info_dump <ModelCatalog.so> <model file>...\n");
    return 2;
  }
  // RTLD_NOW makes an unresolved function fail here, with a message, and not in the middle of a
  // dump. The module stays loaded to the end because the factory is released when main returns and
  // needs its code then.
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "model_info_dump: %s\n", dlerror());
    return 1;
  }
  const auto getClassObject =
      reinterpret_cast<DllGetClassObjectFunction>(dlsym(module, "DllGetClassObject"));
  platform::CComPtr<IClassFactory> factory;
  // The null test comes first, so a module without the entry point is reported and not called.
  if (getClassObject == nullptr ||
      FAILED(getClassObject(CLSID_KesModelInfo, IClassFactory::kIid, factory.ReceiveVoid()))) {
    std::fprintf(stderr, "model_info_dump: no KesModelInfo factory\n");
    return 1;
  }
  for (int i = 2; i < argc; ++i) Dump(factory, platform::Utf8ToWide(argv[i]));
  return 0;
}
