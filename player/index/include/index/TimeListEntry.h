// One time of a camera's date: the leaf folder it was read in, and its stamp YYYYMMDDhhmmss
// (YYYYMMDDhhmm for a trigger event). Time lists are ascending by stamp.
#pragma once

#include <string>
#include <utility>

using TimeListEntry = std::pair<std::wstring, std::wstring>;
