#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/CodePage.h"
#include "base/UTF.h"

using namespace platform;

namespace {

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
    for (int b = 0; b < 256; ++b) s[static_cast<std::size_t>(b)] = static_cast<char>(b);
    return s;
}

TEST_F(CodePageTest, KeywordBytesBecomeTheRightUtf8) {
    struct Case {
        int codePage;
        std::string ansi;
        std::string utf8;
    };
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
        ASSERT_EQ(wide.size(), 256u);
        EXPECT_EQ(WideToAnsi(wide), bytes) << cp;
        for (int b = 0; b < 128; ++b) EXPECT_EQ(wide[static_cast<std::size_t>(b)], b) << cp;
    }
}

TEST_F(CodePageTest, UnitsTheCodePageLacksBecomeQuestionMarks) {
    SetActiveCodePage(1252);
    // An undefined byte stands for U+00XX, so U+0081 still has its byte.
    EXPECT_EQ(WideToAnsi(u"\u0416a\u20AC\u0081\uFFFF"), "?a\x80\x81?");
    SetActiveCodePage(1251);
    EXPECT_EQ(WideToAnsi(u"\u0416\u00E9"), "\xC6?");
}

TEST_F(CodePageTest, CaseTablesPairTheLettersOfEachCodePage) {
    struct Pair {
        int codePage;
        unsigned char upper;
        unsigned char lower;
    };
    const std::vector<Pair> pairs = {
        {1252, 'A', 'a'},   {1252, 0xC9, 0xE9}, {1252, 0x8A, 0x9A}, {1252, 0x9F, 0xFF},
        {1251, 0xC6, 0xE6}, {1251, 0xA8, 0xB8}, {1250, 0x8A, 0x9A}, {1250, 0xA3, 0xB3},
        {1253, 0xD3, 0xF3}, {1254, 0xD0, 0xF0}, {1257, 0xC0, 0xE0}, {1258, 0xC3, 0xE3},
    };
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
    for (int b = 0x80; b < 256; ++b) EXPECT_EQ(static_cast<unsigned char>(lowered[b]), b);
    // 'ß' and the dotless i upper-case outside one byte of their own code page: unchanged / 'I'.
    SetActiveCodePage(1252);
    EXPECT_EQ(AnsiUpperCase("\xDF"), "\xDF");
    SetActiveCodePage(1254);
    EXPECT_EQ(AnsiUpperCase("\xFD"), "I");
    EXPECT_EQ(AnsiLowerCase("\xDD"), "\xDD");
}

TEST_F(CodePageTest, BufferFunctionsWorkInPlaceOnTheGivenLength) {
    SetActiveCodePage(1251);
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
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    void TearDown() override {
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

}  // namespace
