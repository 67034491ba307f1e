#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/CodePage.h"
#include "base/UTF.h"

using namespace base;

namespace {

// The loops below assume one byte per character and ASCII in the lower half, so a multi-byte page
// added here would fail the round trip.
const std::vector<int> kAllCodePages = {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

// Puts the active code page back, so the order tests run in does not matter.
class CodePageTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = ActiveCodePage(); }
    void TearDown() override { SetActiveCodePage(saved_); }

private:
    int saved_ = 1252;
};

std::string AllBytes() {
    std::string s(256, '\0');
    // The counter is an int because an unsigned char would wrap at 255 and never end the loop.
    // Byte 0 is included, so the string's own length must be used, not a terminator.
    for (int b = 0; b < 256; ++b) s[static_cast<std::size_t>(b)] = static_cast<char>(b);
    return s;
}

TEST_F(CodePageTest, KeywordBytesBecomeTheRightUtf8) {
    struct Case {
        int codePage;
        std::string ansi;
        std::string utf8;
    };
    // Each row passes through UTF-16: byte 0xC6 in 1251 becomes U+0416, which is D0 96 in UTF-8.
    const std::vector<Case> cases = {
        {1252, "caf\xE9", "caf\xC3\xA9"},
        {1252, "\x80", "\xE2\x82\xAC"},
        {1251, "\xC6", "\xD0\x96"},
        {1250, "\x8A", "\xC5\xA0"},
        {1253, "\xC1", "\xCE\x91"},
        {874, "\xA1", "\xE0\xB8\x81"},
        {1252, "", ""},
    };
    for (const auto& c : cases) {
        SetActiveCodePage(c.codePage);
        EXPECT_EQ(WideToUtf8(AnsiToWide(c.ansi)), c.utf8) << c.codePage << " '" << c.ansi << "'";
    }
}

TEST_F(CodePageTest, EveryByteSurvivesARoundTripInEveryCodePage) {
    const std::string bytes = AllBytes();
    for (int cp : kAllCodePages) {
        SetActiveCodePage(cp);
        const std::u16string wide = AnsiToWide(bytes);
        // ASSERT rather than EXPECT, since a shorter result would make the indexing below run out
        // of bounds. The size also proves that each byte gives exactly one UTF-16 unit, even where
        // the page defines no character.
        ASSERT_EQ(wide.size(), 256u);
        EXPECT_EQ(WideToAnsi(wide), bytes) << cp;
        for (int b = 0; b < 128; ++b) EXPECT_EQ(wide[static_cast<std::size_t>(b)], b) << cp;
    }
}

TEST_F(CodePageTest, UnitsTheCodePageLacksBecomeQuestionMarks) {
    SetActiveCodePage(1252);
    // An undefined byte stands for U+00XX, so U+0081 still has its byte.
    EXPECT_EQ(WideToAnsi(u"\u0416a\u20AC\u0081\uFFFF"), "?a\x80\x81?");
    // The reverse of the case above: U+0416 now has byte 0xC6, while U+00E9, which 1252 can hold,
    // turns into a question mark.
    SetActiveCodePage(1251);
    EXPECT_EQ(WideToAnsi(u"\u0416\u00E9"), "\xC6?");
}

TEST_F(CodePageTest, CaseTablesPairTheLettersOfEachCodePage) {
    struct Pair {
        int codePage;
        unsigned char upper;
        unsigned char lower;
    };
    // The distance between cases varies: 0xC9 and 0xE9 are 0x20 apart, 0xA8 and 0xB8 0x10, 0x9F
    // and 0xFF 0x60. Adding a fixed offset could not replace the tables.
    const std::vector<Pair> pairs = {
        {1252, 'A', 'a'},   {1252, 0xC9, 0xE9}, {1252, 0x8A, 0x9A}, {1252, 0x9F, 0xFF},
        {1251, 0xC6, 0xE6}, {1251, 0xA8, 0xB8}, {1250, 0x8A, 0x9A}, {1250, 0xA3, 0xB3},
        {1253, 0xD3, 0xF3}, {1254, 0xD0, 0xF0}, {1257, 0xC0, 0xE0}, {1258, 0xC3, 0xE3},
    };
    // Each table must also map its own case to itself, so applying a mapping twice changes nothing
    // more.
    for (const auto& p : pairs) {
        SetActiveCodePage(p.codePage);
        EXPECT_EQ(LowerTable()[p.upper], p.lower) << p.codePage << " " << int(p.upper);
        EXPECT_EQ(LowerTable()[p.lower], p.lower) << p.codePage << " " << int(p.lower);
        EXPECT_EQ(UpperTable()[p.lower], p.upper) << p.codePage << " " << int(p.lower);
        EXPECT_EQ(UpperTable()[p.upper], p.upper) << p.codePage << " " << int(p.upper);
    }
}

TEST_F(CodePageTest, CaseMappingLeavesNonLettersAlone) {
    const std::string marks = "0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\r\n\t";
    for (int cp : kAllCodePages) {
        SetActiveCodePage(cp);
        EXPECT_EQ(AnsiLowerCase(marks), marks) << cp;
        EXPECT_EQ(AnsiUpperCase(marks), marks) << cp;
        // No byte may vanish or multiply: the extractor relies on positions staying put.
        const std::string bytes = AllBytes();
        EXPECT_EQ(AnsiLowerCase(bytes).size(), 256u);
        EXPECT_EQ(AnsiUpperCase(bytes).size(), 256u);
        // Nor may a non-ASCII byte lower-case into ASCII: the extractor finds '>' and blanks in
        // the page as it is, not in its lower-cased copy.
        for (int b = 0x80; b < 256; ++b) EXPECT_GE(LowerTable()[b], 0x80) << cp << " " << b;
    }
    SetActiveCodePage(874);
    // Thai has no letter case; only the Latin letters change.
    const std::string lowered = AnsiLowerCase(AllBytes());
    // Without the cast, a signed char would give a negative number for these bytes and never equal
    // b.
    for (int b = 0x80; b < 256; ++b) EXPECT_EQ(static_cast<unsigned char>(lowered[b]), b);
    // 'ß' and the dotless i upper-case outside one byte of their own code page: unchanged / 'I'.
    SetActiveCodePage(1252);
    EXPECT_EQ(AnsiUpperCase("\xDF"), "\xDF");
    SetActiveCodePage(1254);
    // Upper-casing may turn a high byte into ASCII, but lower-casing may not: 0xDD, the dotted
    // capital I, stays as it is instead of becoming a plain 'i'.
    EXPECT_EQ(AnsiUpperCase("\xFD"), "I");
    EXPECT_EQ(AnsiLowerCase("\xDD"), "\xDD");
}

TEST_F(CodePageTest, BufferFunctionsWorkInPlaceOnTheGivenLength) {
    SetActiveCodePage(1251);
    // X is not a hex digit, so it ends the escape before it. With length 2 only the first pair
    // changes, and the second proves that nothing past the length is touched.
    std::string s = "\xC6X\xC6X";
    CharLowerBuffA(s.data(), 2);
    EXPECT_EQ(s, "\xE6x\xC6X");
    CharUpperBuffA(s.data(), s.size());
    EXPECT_EQ(s, "\xC6X\xC6X");
}

TEST_F(CodePageTest, SameTextIgnoresCaseOfTheActiveCodePageOnly) {
    SetActiveCodePage(1252);
    EXPECT_TRUE(AnsiSameText("Caf\xC9", "cAF\xE9"));
    EXPECT_TRUE(AnsiSameText("", ""));
    EXPECT_FALSE(AnsiSameText("abc", "abcd"));
    EXPECT_FALSE(AnsiSameText("abc", "abd"));
    EXPECT_TRUE(AnsiSameText("\xC0", "\xE0"));
    // In Thai the same two bytes are two different letters.
    SetActiveCodePage(874);
    EXPECT_FALSE(AnsiSameText("\xC0", "\xE0"));
    EXPECT_TRUE(AnsiSameText("ABC", "abc"));
}

TEST_F(CodePageTest, OnlyTheTenCodePagesAndUtf8AreAccepted) {
    for (int cp : kAllCodePages) EXPECT_TRUE(IsSupportedCodePage(cp)) << cp;
    EXPECT_TRUE(IsSupportedCodePage(kUtf8CodePage));
    for (int cp : {0, 437, 850, 1249, 1259, 65000}) {
        EXPECT_FALSE(IsSupportedCodePage(cp)) << cp;
        EXPECT_THROW(SetActiveCodePage(cp), std::invalid_argument) << cp;
    }
    SetActiveCodePage(1257);
    EXPECT_EQ(ActiveCodePage(), 1257);
}

TEST(CodePageForLocale, PicksTheCodePageOfTheLanguage) {
    struct Case {
        const char* locale;
        int codePage;
    };
    // Language decides, in any letter case, and the encoding suffix is ignored: ru_RU.KOI8-R still
    // gives 1251. Serbian is the exception, where a Latin modifier or script tag switches 1251 to
    // 1250. Unlisted languages fall back to 1252.
    const std::vector<Case> cases = {
        {"", 1252},
        {"C", 1252},
        {"POSIX", 1252},
        {"C.UTF-8", 1252},
        {"en_US.UTF-8", 1252},
        {"de_DE.UTF-8", 1252},
        {"fr_FR@euro", 1252},
        {"pl_PL.UTF-8", 1250},
        {"cs_CZ", 1250},
        {"hu", 1250},
        {"sr_RS@latin", 1250},
        {"sr_RS.UTF-8@latin", 1250},
        {"sr_Latn_RS", 1250},
        {"sr_RS", 1251},
        {"sr", 1251},
        {"ru", 1251},
        {"ru_RU.KOI8-R", 1251},
        {"uk_UA.UTF-8", 1251},
        {"bg_BG", 1251},
        {"el_GR.UTF-8", 1253},
        {"tr_TR.UTF-8", 1254},
        {"az_AZ", 1254},
        {"he_IL.UTF-8", 1255},
        {"iw_IL", 1255},
        {"ar_EG.UTF-8", 1256},
        {"fa_IR", 1256},
        {"ur_PK", 1256},
        {"et_EE", 1257},
        {"lv_LV", 1257},
        {"lt_LT.UTF-8", 1257},
        {"vi_VN", 1258},
        {"th_TH.UTF-8", 874},
        {"RU_RU", 1251},
        // A language code that only starts like one of ours.
        {"rus", 1252},
        {"srb_XX", 1252},
    };
    for (const auto& c : cases) EXPECT_EQ(CodePageForLocale(c.locale), c.codePage) << c.locale;
}

// Sets the locale variables for one test and restores them afterwards.
class LocaleEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = getenv(name);
            // The text is copied before unsetenv, which may invalidate the pointer from getenv. An
            // empty optional means the variable was unset, which differs from set but empty.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    void TearDown() override {
        // Entries were pushed in kNames order, so index i refers to the same variable in both.
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i])
                setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }
    static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};

private:
    std::vector<std::optional<std::string>> saved_;
};

// Variables are added from lowest to highest precedence, so each step shows the new one overriding
// the last. The empty LC_ALL is skipped, which leaves LC_CTYPE's 1253 in force.
TEST_F(LocaleEnvironment, FirstNonEmptyVariableWins) {
    EXPECT_EQ(CodePageFromEnvironment(), 1252);
    setenv("LANG", "ru_RU.UTF-8", 1);
    EXPECT_EQ(CodePageFromEnvironment(), 1251);
    setenv("LC_CTYPE", "el_GR.UTF-8", 1);
    EXPECT_EQ(CodePageFromEnvironment(), 1253);
    setenv("LC_ALL", "", 1);
    EXPECT_EQ(CodePageFromEnvironment(), 1253);
    setenv("LC_ALL", "pl_PL", 1);
    EXPECT_EQ(CodePageFromEnvironment(), 1250);
}

// ---- UTF-8 -------------------------------------------------------------------------------------

const std::string kCoffee = "\xD0\xBA\xD0\xBE\xD1\x84\xD0\xB5";       // кофе
const std::string kCoffeeUpper = "\xD0\x9A\xD0\x9E\xD0\xA4\xD0\x95";  // КОФЕ

TEST_F(CodePageTest, UnderUtf8EveryAlphabetConvertsBothWays) {
    SetActiveCodePage(kUtf8CodePage, 1251);
    EXPECT_EQ(ActiveCodePage(), kUtf8CodePage);
    EXPECT_EQ(LegacyCodePage(), 1251);
    struct Case {
        std::string utf8;
        std::u16string wide;
    };
    const std::vector<Case> cases = {
        {"", u""},
        {"seo tools", u"seo tools"},
        {kCoffee, u"кофе"},
        {"\xE6\x9D\xB1\xE4\xBA\xAC", u"東京"},
        {"caf\xC3\xA9 \xE2\x82\xAC", u"café €"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair in UTF-16
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnsiToWide(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(WideToAnsi(c.wide), c.utf8) << c.utf8;
        EXPECT_TRUE(FitsActiveCodePage(c.wide)) << c.utf8;
        EXPECT_EQ(AnsiToUtf8(c.utf8), c.utf8);
        EXPECT_EQ(Utf8ToAnsi(c.utf8), c.utf8);
        EXPECT_EQ(CodePageToWide(c.utf8, kUtf8CodePage), c.wide) << c.utf8;
    }
    // A unit no text can hold: a surrogate without its pair.
    EXPECT_FALSE(FitsActiveCodePage(u"a\xD800"));
    EXPECT_EQ(WideToAnsi(u"a\xD800"), "a?");
    // From outside, an ill-formed sequence is no character.
    EXPECT_EQ(Utf8ToAnsi("a\xFF"
                         "b\xD0"),
              "a?b?");
}

// A state file written before the program spoke UTF-8 holds the legacy code page's bytes.
TEST_F(CodePageTest, BytesOutsideUtf8ReadInTheLegacyCodePage) {
    struct Case {
        int legacy;
        std::string stored, read;
    };
    const std::vector<Case> cases = {
        {1251, "\xEA\xEE\xF4\xE5", kCoffee},
        {1252, "caf\xE9", "caf\xC3\xA9"},
        // A well-formed sequence stays as it is beside one that is not.
        {1251, "\xEA" + kCoffee, "\xD0\xBA" + kCoffee},
        // A sequence cut short, an overlong form and a surrogate's encoding are not UTF-8.
        {1251, "\xD0", "\xD0\xA0"},
        {1252, "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {1252, "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {1252, "plain", "plain"},
    };
    for (const Case& c : cases) {
        SetActiveCodePage(kUtf8CodePage, c.legacy);
        EXPECT_EQ(StoredToAnsi(c.stored), c.read) << c.legacy << " " << c.stored;
        EXPECT_EQ(AnsiToUtf8(c.stored), c.read) << c.legacy << " " << c.stored;
    }
    // Under a single-byte code page the bytes are the text.
    SetActiveCodePage(1251);
    EXPECT_EQ(StoredToAnsi("\xEA\xEE\xF4\xE5"), "\xEA\xEE\xF4\xE5");
    EXPECT_EQ(StoredToAnsi(kCoffee), kCoffee);
}

TEST_F(CodePageTest, UnderUtf8LetterCaseIsMappedInPlaceInEveryAlphabet) {
    SetActiveCodePage(kUtf8CodePage);
    struct Case {
        std::string upper, lower;
    };
    const std::vector<Case> cases = {
        {"ABC XYZ", "abc xyz"},
        {kCoffeeUpper, kCoffee},
        {"\xC3\x80\xC3\x89", "\xC3\xA0\xC3\xA9"},                  // ÀÉ
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},  // ΣΑΣ
        {"\xC5\x81\xC3\x93"
         "D\xC5\xB9",
         "\xC5\x82\xC3\xB3"
         "d\xC5\xBA"},                                             // ŁÓDŹ
        {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                          // fullwidth A
        {"\xE6\x9D\xB1\xE4\xBA\xAC", "\xE6\x9D\xB1\xE4\xBA\xAC"},  // no case
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnsiLowerCase(c.upper), c.lower) << c.upper;
        EXPECT_EQ(AnsiUpperCase(c.lower), c.upper) << c.lower;
        EXPECT_TRUE(AnsiSameText(c.upper, c.lower)) << c.upper;
    }
    // Positions are kept: a letter whose other case is longer or shorter in UTF-8 stays, and so
    // does a byte outside a sequence.
    for (const std::string& kept : {std::string("\xE2\x84\xAA"),  // Kelvin sign, lower "k"
                                    std::string("\xC4\xB0"),      // İ, lower "i̇"
                                    std::string("\xFF\xD0")}) {
        EXPECT_EQ(AnsiLowerCase(kept), kept);
        EXPECT_EQ(AnsiLowerCase(kept + "A"), kept + "a");
    }
    EXPECT_FALSE(AnsiSameText(kCoffee, "\xD0\xBA\xD0\xBE\xD1\x84"));
    EXPECT_FALSE(AnsiSameText(kCoffee, "\xD1\x87\xD0\xB0\xD0\xB9\xD0\xB0"));
    // The byte tables know the ASCII letters only: no byte of a sequence is one.
    EXPECT_EQ(LowerTable()['A'], 'a');
    EXPECT_EQ(LowerTable()[0xD0], 0xD0);
    EXPECT_EQ(UpperTable()[0xB0], 0xB0);
}

TEST_F(CodePageTest, ASingleByteCodePageHoldsOnlyItsOwnLetters) {
    SetActiveCodePage(1252);
    EXPECT_TRUE(FitsActiveCodePage(u"caf\u00E9 \u20AC ?"));
    EXPECT_FALSE(FitsActiveCodePage(u"\u043A\u043E\u0444\u0435"));
    EXPECT_FALSE(FitsActiveCodePage(u"\u6771"));
    SetActiveCodePage(1251);
    EXPECT_TRUE(FitsActiveCodePage(u"\u043A\u043E\u0444\u0435"));
    EXPECT_FALSE(FitsActiveCodePage(u"caf\u00E9"));
}

// The history files a check by its texts and their code page: an ASCII one goes on in the series
// it had before UTF-8.
TEST_F(CodePageTest, AnAsciiTextIsFiledUnderTheLegacyCodePage) {
    SetActiveCodePage(kUtf8CodePage, 1251);
    EXPECT_EQ(FilingCodePage({"site.example", "shoes"}, kUtf8CodePage), 1251);
    EXPECT_EQ(FilingCodePage({"site.example", kCoffee}, kUtf8CodePage), kUtf8CodePage);
    EXPECT_EQ(FilingCodePage({"site.example", "shoes"}, 1252), 1252);
}

TEST(Utf8Locale, IsToldByTheCharacterSetOfTheLocaleName) {
    for (const char* name :
         {"C.UTF-8", "C.utf8", "en_US.UTF-8", "de_DE.utf8@euro", "sr_RS.UTF-8@latin"})
        EXPECT_TRUE(IsUtf8Locale(name)) << name;
    for (const char* name : {"", "C", "POSIX", "de_DE", "de_DE@euro", "ru_RU.KOI8-R",
                             "en_US.ISO-8859-1", "UTF-8", "ja_JP.eucJP"})
        EXPECT_FALSE(IsUtf8Locale(name)) << name;
}

TEST_F(LocaleEnvironment, UnderAUtf8LocaleTheTextIsUtf8AndTheLanguageKeepsItsCodePage) {
    EXPECT_EQ(ActiveCodePageFromEnvironment(), 1252);
    setenv("LANG", "ru_RU.UTF-8", 1);
    EXPECT_EQ(ActiveCodePageFromEnvironment(), kUtf8CodePage);
    EXPECT_EQ(CodePageFromEnvironment(), 1251);
    setenv("LC_CTYPE", "ru_RU.CP1251", 1);
    EXPECT_EQ(ActiveCodePageFromEnvironment(), 1251);
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(ActiveCodePageFromEnvironment(), kUtf8CodePage);
    EXPECT_EQ(CodePageFromEnvironment(), 1252);
}

}  // namespace
