// The keywords of a list pasted into "Add keywords..." or read from a text or CSV file. No Qt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace window {

struct KeywordList {
    std::vector<std::string> keywords;  // in the order given, as given
    int emptyLines = 0;                 // lines (or a CSV row's first field) of blanks only
};

// One keyword a line. A CSV file's keyword is the first field of each row (quoted fields may hold
// commas and line breaks; a keyword is such a field's first line), and a first row whose first
// field is "Keyword" is its header.
KeywordList ReadKeywordList(std::string_view text, bool csv);

// A file's bytes as the program's text: UTF-8 (with or without its byte-order mark) converted
// into the code page, anything else read as written in the locale language's old code page.
std::string KeywordFileText(std::string_view bytes);
}  // namespace window
