// Decoder parameters that the stream description carries: the H.264 parameter sets
// ("sprop-parameter-sets") and the AAC AudioSpecificConfig ("config" of an AAC-hbr stream).
#pragma once

#include <string>

// The value after the first "sprop-parameter-sets=", up to the nearer of the next "\n" and
// ";" (or the end), white space (CR included) trimmed at both ends; empty when there is none.
std::string ExtractSpropParameterSets(const std::string& sdp);

// The value after the first "config=" that follows "mode=AAC-hbr" (exact case, not at the first
// character), up to the next ";", CR or LF (or the end); empty when there is none.
std::string ExtractAacConfig(const std::string& sdp);
