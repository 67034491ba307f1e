// The countries and interface languages the search settings dialog offers, each by its name with
// its code. Names are ASCII, so every code page shows them.
#pragma once

#include <vector>

namespace text {

struct SearchChoice {
    const char* code;  // in the normal form of text/SearchSettings.h ("de", "pt-BR")
    const char* name;  // "Germany"
};

// In the order of their names.
const std::vector<SearchChoice>& Countries();
const std::vector<SearchChoice>& Languages();
}  // namespace text
