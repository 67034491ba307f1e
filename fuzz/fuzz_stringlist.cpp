// Input: any bytes, read as a string list's text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Classes.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    base::TStringList list;
    list.Add("left over");
    list.SetText(input);
    const std::vector<std::string>& lines = list.Lines();
    Check(lines == base::SplitLines(input));

    // Up to the first NUL, the lines are the text with its line breaks taken out.
    const std::string read = input.substr(0, input.find('\0'));
    std::string joined, withoutBreaks;
    for (const auto& line : lines) {
        Check(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
        joined += line;
    }
    for (const char c : read)
        if (c != '\r' && c != '\n') withoutBreaks += c;
    Check(joined == withoutBreaks);
    // Each break ends one line (CR LF is one break); so does the end of an unfinished last line.
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (read[i] == '\n' || read[i] == '\r') ++breaks;
        if (read[i] == '\r' && i + 1 < read.size() && read[i + 1] == '\n') ++i;
    }
    const bool openEnd = !read.empty() && read.back() != '\r' && read.back() != '\n';
    Check(lines.size() == breaks + (openEnd ? 1 : 0));

    // Writing puts CR LF after each line, and reading that back gives the same lines.
    const std::string text = list.Text();
    Check(text.size() == joined.size() + 2 * lines.size());
    Check(text.empty() || text.compare(text.size() - 2, 2, "\r\n") == 0);
    base::TStringList again;
    again.SetText(text);
    Check(again.Lines() == lines);
    Check(again.Text() == text);
    return 0;
}
