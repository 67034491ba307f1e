// Conversion between the system's ANSI bytes and Qt's strings; used only inside the platform.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>
#include <string_view>

#include "base/CodePage.h"

namespace platform {

inline QString ToQString(std::string_view text) {
    std::u16string wide = base::AnsiToWide(text);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

// A text kept under the code page it was typed in (the history keeps each keyword's) reads in
// that one, whatever the code page is today; one we do not have reads as 1252.
inline QString ToQString(std::string_view text, int codePage) {
    std::u16string wide = base::CodePageToWide(text, codePage);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

// Whether FromQString keeps every character of text: a single-byte code page holds few alphabets.
inline bool FitsActiveCodePage(const QString& text) {
    return base::FitsActiveCodePage(std::u16string_view(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

// A path as Qt names a file: the file system's bytes, whatever the code page.
inline QString PathToQString(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

inline std::string FromQString(const QString& text) {
    return base::WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                static_cast<std::size_t>(text.size())));
}

}  // namespace platform
