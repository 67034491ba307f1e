// Input: one byte choosing the code page, then the keyword. The q parameter must be the keyword
// itself when it is ASCII, else three characters of capital-hex escape for every UTF-8 byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/CodePage.h"
#include "base/Escape.h"
#include "base/UTF.h"
#include "text/SearchQuery.h"

namespace {

constexpr int kCodePages[] = {
    874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, base::kUtf8CodePage};

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    base::SetActiveCodePage(kCodePages[data[0] % 11]);
    const std::string keyword(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string encoded = EncodeKeyword(keyword);

    bool ascii = true;
    for (unsigned char c : keyword) ascii = ascii && c < 0x80;
    if (ascii) {
        Check(encoded == keyword);
        return 0;
    }
    // Under UTF-8 the keyword's own bytes, those outside a sequence read in the legacy code page.
    const std::string utf8 =
        base::Utf8Active() ? base::StoredToAnsi(keyword) : WideToUtf8(base::AnsiToWide(keyword));
    Check(encoded.size() == utf8.size() * 3);
    for (std::size_t i = 0; i < utf8.size(); ++i)
        Check(encoded.compare(i * 3, 3, PercentEscapeByte(static_cast<unsigned char>(utf8[i]))) ==
              0);
    for (char c : encoded) Check(c == '%' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    return 0;
}
