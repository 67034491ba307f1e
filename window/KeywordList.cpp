#include "window/KeywordList.h"

#include "base/Classes.h"
#include "base/CodePage.h"

namespace window {

namespace {

bool OnlyBlanks(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

// A CSV field may hold line breaks; the tracking file holds a keyword on a line of its own.
void Take(KeywordList& list, std::string_view text) {
    const std::string keyword(base::FirstLine(text));
    if (OnlyBlanks(keyword))
        ++list.emptyLines;
    else
        list.keywords.push_back(keyword);
}

// The first field of each record, quotes taken off; the record's other fields are passed over.
std::vector<std::string> FirstFields(std::string_view text) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < text.size()) {
        std::string field;
        bool quoted = false;
        bool first = true;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (quoted) {
                if (c != '"') {
                    if (first) field += c;
                } else if (i + 1 < text.size() && text[i + 1] == '"') {
                    if (first) field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                first = false;
            } else if (c == '\r' || c == '\n') {
                break;
            } else if (first) {
                field += c;
            }
        }
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
        fields.push_back(std::move(field));
    }
    return fields;
}

}  // namespace

KeywordList ReadKeywordList(std::string_view text, bool csv) {
    KeywordList list;
    if (!csv) {
        base::LineReader reader(text);
        for (std::string_view line; reader.Next(line);) Take(list, line);
        return list;
    }
    std::vector<std::string> fields = FirstFields(text.substr(0, text.find('\0')));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i == 0 && base::AnsiSameText(fields[i], "Keyword")) continue;
        Take(list, fields[i]);
    }
    return list;
}

std::string KeywordFileText(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (base::IsWellFormedUtf8(bytes)) return base::Utf8ToAnsi(bytes);
    // Written in the old code page of the locale's language, as the state files once were.
    return base::StoredToAnsi(std::string(bytes));
}
}  // namespace window
