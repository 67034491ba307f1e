#include "text/Csv.h"

namespace text {

void AppendCsvField(std::string& out, std::string_view value) {
    out += '"';
    for (std::size_t at = 0;;) {
        const std::size_t quote = value.find('"', at);
        if (quote == std::string_view::npos) {
            out.append(value, at);
            break;
        }
        out.append(value, at, quote + 1 - at);
        out += '"';
        at = quote + 1;
    }
    out += '"';
}

std::string CsvField(std::string_view value) {
    std::string field;
    field.reserve(value.size() + 2);
    AppendCsvField(field, value);
    return field;
}
}  // namespace text
