// Camera-model files made to break a recursive reader: nesting tens of thousands deep and a
// resolution value of 30,000 digits. Seeds of the model-file fuzz targets of the factory and
// of the model catalogue.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace fuzzreplay {

// Name and content of each file.
inline std::vector<std::pair<std::string, std::string>> HostileModelFiles() {
  const auto repeat = [](const std::string& text, int times) {
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  return {
      {"deep_groups.xml", "<Model>" + repeat("<Group_A>", 10000) + repeat("</Group_A>", 10000) + "</Model>"},
      {"deep_plain.xml", "<Model>" + repeat("<a>", 60000) + repeat("</a>", 60000) + "</Model>"},
      {"long_resolution.xml", "<Model><Motion_Resolution value=\"" + std::string(30000, '9') +
                                  "\"/><Motion_Resolution value=\"" + std::string(30000, '9') + "x" +
                                  std::string(30000, '9') + "\"/></Model>"},
  };
}

}  // namespace fuzzreplay
