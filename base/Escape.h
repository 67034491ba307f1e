// Percent escapes of single bytes, for the query's keyword and the request line alike.
#pragma once

#include <string>

// "%" and two capital hex digits.
inline std::string PercentEscapeByte(unsigned char b) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return {'%', kHex[b >> 4], kHex[b & 0x0F]};
}
