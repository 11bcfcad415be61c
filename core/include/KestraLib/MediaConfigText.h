// Text forms shared by the media configuration builders and writers, and by the model-file
// parser of the factory (the resolution text).
#pragma once

#include "KestraLib/KeyValueList.h"
#include "KestraLib/MediaConfig.h"

#include <string>

namespace KestraLib::media_text {

inline const char kRevision[] = "$Rev: 1966 $";

// "H264-Rtp": letters and digits, one separator that is not an ASCII letter (a digit will do),
// letters and digits. The separator is the last position that leaves both sides well formed.
bool SplitFormatTransport(const std::wstring& text, std::wstring& format, std::wstring& transport);

// "640x480", "640*480": digits, any one non-digit, digits. Throws boost::bad_lexical_cast for a
// side that does not fit an int.
bool SplitResolution(const std::wstring& text, int& width, int& height);

// "29.97" -> 2997/100, "15" -> 15/1. False when the text is not digits with an optional point
// and more digits; boost::bad_lexical_cast when a part or the result does not fit an int.
bool ParseFps(const std::wstring& text, int& numerator, int& denominator);

// 2997/100 -> "29.97", 29970/1000 -> "29.970", 15/1 -> "15".
std::wstring FormatFps(int numerator, int denominator);

// A decimal int as boost::lexical_cast reads it (bad_lexical_cast otherwise).
int ToInt(const std::wstring& text);

// Calls set(rest of the key, value) for every map key that starts with sourcePrefix.
template <typename Setter>
void ForEachWithPrefix(const TextMap& map, const std::wstring& sourcePrefix, Setter set) {
  for (auto it = map.lower_bound(sourcePrefix); it != map.end(); ++it) {
    if (it->first.compare(0, sourcePrefix.size(), sourcePrefix) != 0) break;
    set(it->first.substr(sourcePrefix.size()), it->second);
  }
}

// Copies every "<paramPrefix>name" entry of the list into out as "<keyPrefix>name" (out is
// cleared first).
void CollectDecodeParams(const CKeyValueList& list, const std::wstring& paramPrefix, TextMap& out,
                         const std::wstring& keyPrefix);

// Stores every map entry "<sourcePrefix>name" in the list as "<paramPrefix>name".
void StoreDecodeParams(CKeyValueList& list, const std::wstring& paramPrefix, const TextMap& map,
                       const std::wstring& sourcePrefix);

}  // namespace KestraLib::media_text
