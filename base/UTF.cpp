/*
 * Converts in two passes over the units: the first counts the output bytes, the second writes
 * them.
 */
#include "base/UTF.h"

std::string WideToUtf8(const std::u16string& w) {
    std::size_t size = 0;
    // Same limits as the branches below, so appending never outgrows the reserve.
    for (const char16_t c : w) size += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    std::string out;
    out.reserve(size);
    for (const char16_t c : w) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // For example, 0x20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
