// A quick pass over XML bytes that finds how deeply elements nest, so that readers can refuse
// a file nested past a fixed limit before a recursive parser (RapidXML) sees it and runs out
// of stack. It follows the markup the way such a parser does (comments, CDATA, processing
// instructions, the document type and quoted attribute values hide '<' and '>'), and it never
// counts fewer levels than a parser would enter; malformed input is left to the parser.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Deepest nesting of elements in the bytes, stopping early once it passes `limit` (the answer
// is then limit + 1). A top-level element is depth 1.
std::size_t XmlElementDepth(std::string_view bytes, std::size_t limit);

}  // namespace platform
