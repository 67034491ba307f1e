// The active ANSI code page: the single-byte Windows code page every text of the system is in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// 874 and 1250 to 1258.
bool IsSupportedCodePage(int codePage);

// The code page the desktop would pick for a locale name such as "de_DE.UTF-8" or "sr_RS@latin";
// 1252 for C, POSIX, an empty name and every language without a code page of its own.
int CodePageForLocale(std::string_view localeName);

// Follows LC_ALL, then LC_CTYPE, then LANG (the first one set and not empty).
int CodePageFromEnvironment();

int ActiveCodePage();
// Tests set the code page directly. Throws std::invalid_argument for an unsupported one.
void SetActiveCodePage(int codePage);

// One byte to one UTF-16 unit, no composition (MultiByteToWideChar with no flags).
std::u16string AnsiToWide(std::string_view text);
// A unit the code page lacks becomes '?'.
std::string WideToAnsi(std::u16string_view text);

// Text from outside the program (the command line, file names) is UTF-8, and so is what it
// prints. A character the code page lacks, or an ill-formed sequence, becomes '?'.
std::string Utf8ToAnsi(std::string_view text);
std::string AnsiToUtf8(std::string_view text);
// Whether text is well-formed UTF-8 throughout (no overlong form, surrogate or stray byte).
bool IsWellFormedUtf8(std::string_view text);

// 256-entry case tables of the active code page: every letter it has, one byte to one byte.
const unsigned char* LowerTable();
const unsigned char* UpperTable();

void CharLowerBuffA(char* text, std::size_t length);
void CharUpperBuffA(char* text, std::size_t length);
std::string AnsiLowerCase(std::string text);
std::string AnsiUpperCase(std::string text);
// Whole texts equal when letter case is ignored through the active code page.
bool AnsiSameText(std::string_view a, std::string_view b);

// The tables of one code page, made by tools/gen_codepages.py into CodePageTables.cpp.
struct CodePageData {
    int codePage;
    char16_t toWide[256];
    unsigned char lower[256];
    unsigned char upper[256];
};
// nullptr for a code page we do not have.
const CodePageData* FindCodePageData(int codePage);

}  // namespace platform
