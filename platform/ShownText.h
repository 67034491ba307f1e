// What a control draws of a text that may be megabytes long; used only inside the platform.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "platform/QtText.h"

namespace platform {

// More than any screen can show of one line. The control elides what does not fit; drawing the
// whole text would convert and measure all of it on every paint.
inline constexpr std::size_t kMaxShownChars = 4096;

// The bytes shown of a long text: under UTF-8 never part of a character.
inline std::size_t ShownLength(std::string_view text, bool utf8) {
    std::size_t n = kMaxShownChars;
    if (utf8)
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

inline QString ShownText(std::string_view text) {
    if (text.size() <= kMaxShownChars) return ToQString(text);
    return ToQString(text.substr(0, ShownLength(text, base::Utf8Active()))) + QChar(0x2026);
}

inline QString ShownText(std::string_view text, int codePage) {
    if (text.size() <= kMaxShownChars) return ToQString(text, codePage);
    return ToQString(text.substr(0, ShownLength(text, codePage == base::kUtf8CodePage)), codePage) +
           QChar(0x2026);
}

}  // namespace platform
