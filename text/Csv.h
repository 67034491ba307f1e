// CSV fields as both exports write them.
#pragma once

#include <string>
#include <string_view>

namespace text {

// The value in double quotes, each quote inside it doubled, so a spreadsheet reads it back whole.
void AppendCsvField(std::string& out, std::string_view value);
std::string CsvField(std::string_view value);
}  // namespace text
