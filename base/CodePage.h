// The active ANSI code page every text of the system is in: a single-byte Windows code page, or
// UTF-8 under a UTF-8 locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace base {

// The number Windows gives UTF-8 as a code page.
inline constexpr int kUtf8CodePage = 65001;

// 874, 1250 to 1258, and UTF-8.
bool IsSupportedCodePage(int codePage);

// The code page the desktop would pick for a locale name such as "de_DE.UTF-8" or "sr_RS@latin";
// 1252 for C, POSIX, an empty name and every language without a code page of its own.
int CodePageForLocale(std::string_view localeName);

// Whether the locale's character set is UTF-8 ("C.UTF-8", "de_DE.utf8"); C, POSIX, an empty name
// and a name without a character set are not.
bool IsUtf8Locale(std::string_view localeName);

// The single-byte code page of the locale's language. Follows LC_ALL, then LC_CTYPE, then LANG
// (the first one set and not empty).
int CodePageFromEnvironment();
// UTF-8 under a UTF-8 locale, else CodePageFromEnvironment().
int ActiveCodePageFromEnvironment();

int ActiveCodePage();
bool Utf8Active();
// The single-byte code page of the locale's language: the active one under a single-byte locale;
// under UTF-8 the one text stored before was written in.
int LegacyCodePage();
// Tests set the code page directly, with the legacy one for UTF-8. Throws std::invalid_argument
// for an unsupported one.
void SetActiveCodePage(int codePage, int legacyCodePage = 1252);

// A single-byte code page: one byte to one UTF-16 unit, no composition (MultiByteToWideChar with
// no flags). UTF-8: each byte outside a well-formed sequence reads in the legacy code page.
std::u16string AnsiToWide(std::string_view text);
// A text kept under the code page it was written in (the history keeps each keyword's), whatever
// the code page is today; one we do not have reads as 1252.
std::u16string CodePageToWide(std::string_view text, int codePage);
// A unit the code page lacks becomes '?'.
std::string WideToAnsi(std::u16string_view text);
// Whether WideToAnsi keeps every character of text.
bool FitsActiveCodePage(std::u16string_view text);

// Text from outside the program (the command line, file names) is UTF-8, and so is what it
// prints. A character the code page lacks, or an ill-formed sequence, becomes '?'.
std::string Utf8ToAnsi(std::string_view text);
// Always well-formed UTF-8, a supplementary character as one sequence.
std::string AnsiToUtf8(std::string_view text);
// Whether text is well-formed UTF-8 throughout (no overlong form, surrogate or stray byte).
bool IsWellFormedUtf8(std::string_view text);

// What a state file holds, as the program's text: under UTF-8, each byte outside a well-formed
// sequence (a file written before, in the legacy code page) is read in the legacy code page;
// under a single-byte code page the bytes unchanged.
std::string StoredToAnsi(std::string text);

// An all-ASCII text reads the same in every code page; kept under UTF-8 where it outlives the
// locale (the history), it is filed under the legacy code page, as it was before the program
// spoke UTF-8, so its checks from then and now make one series.
int FilingCodePage(std::initializer_list<std::string_view> texts, int codePage);

// 256-entry case tables of the active code page: every letter it has, one byte to one byte
// (under UTF-8 the ASCII letters only).
const unsigned char* LowerTable();
const unsigned char* UpperTable();

// Under UTF-8 a letter whose other case is as long in UTF-8 is mapped, so a cased copy keeps
// every position; a byte outside a well-formed sequence stays as it is.
void CharLowerBuffA(char* text, std::size_t length);
void CharUpperBuffA(char* text, std::size_t length);
std::string AnsiLowerCase(std::string text);
std::string AnsiUpperCase(std::string text);
// Whole texts equal when letter case is ignored through the active code page.
bool AnsiSameText(std::string_view a, std::string_view b);

// One simple case mapping of Unicode, made by tools/gen_casemap.py into CaseMapTables.cpp.
struct CaseMapping {
    std::uint32_t from, to;
};

// The tables of one code page, made by tools/gen_codepages.py into CodePageTables.cpp.
struct CodePageData {
    int codePage;
    char16_t toWide[256];
    unsigned char lower[256];
    unsigned char upper[256];
};
// nullptr for a code page we do not have.
const CodePageData* FindCodePageData(int codePage);

}  // namespace base
