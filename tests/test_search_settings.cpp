// Where and on what a check searches: the settings' normal forms and the query they give, the
// defaults in [Search] of Placewatch.ini, each site's own in Placewatch.sites with the state
// files' fault rules, and the "Search settings" dialog driven through its real widgets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "base/CodePage.h"
#include "base/Files.h"
#include "platform/Forms.h"
#include "support/DialogFields.h"
#include "support/ErrorOf.h"
#include "support/SearchService.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"
#include "text/SearchOptions.h"
#include "text/SearchQuery.h"
#include "tracking/SiteSettings.h"

using namespace testsupport;
using namespace text::searchsettings;

namespace {

// The query as built, and as the request line carries it (the client escapes the blank).
const std::string kToday =
    "http://www.google.com/search?q=seo tools&hl=en&lr=&ie=UTF-8&start=0&sa=N";
const std::string kTodaySent =
    "http://www.google.com/search?q=seo%20tools&hl=en&lr=&ie=UTF-8&start=0&sa=N";
// The parameter the tests expect for "Berlin,Berlin,Germany". LocationParameter is compared with
// it directly, and the request tests splice it in after "&uule=", so one change of the encoding
// shows up in all of them.
const std::string kBerlin = "w+CAIQICIVQmVybGluLEJlcmxpbixHZXJtYW55";

}  // namespace

// ---- The settings and the query -----------------------------------------------------------------

TEST(SearchSettingsValues, EachKindHasOneNormalFormAndRefusesTheRest) {
    using Normal = std::optional<std::string> (*)(std::string_view);
    struct Case {
        // A plain function pointer lets one table run all four normalizers; each takes the raw
        // text and gives back its normal form.
        Normal normal;
        std::string text;
        // std::nullopt means the text is refused. An empty string is an accepted answer and means
        // "not set", so the two must not be mixed up.
        std::optional<std::string> expected;
    };
    // Exactly at the limit. Together with the case one byte longer it pins the bound as inclusive:
    // kMaxLocationBytes bytes pass, one more is refused.
    const std::string longest(kMaxLocationBytes, 'x');
    const std::vector<Case> cases = {
        {NormalCountry, "", ""},
        {NormalCountry, " DE ", "de"},
        {NormalCountry, "xk", "xk"},  // two letters the list does not hold are still a code
        {NormalCountry, "deu", std::nullopt},
        {NormalCountry, "Germany", std::nullopt},
        {NormalCountry, "d1", std::nullopt},
        {NormalLanguage, "", ""},
        {NormalLanguage, "EN", ""},  // the default reads as not set
        {NormalLanguage, "de", "de"},
        {NormalLanguage, "pt-br", "pt-BR"},
        {NormalLanguage, "ZH-cn", "zh-CN"},
        {NormalLanguage, "es-419", "es-419"},
        {NormalLanguage, "sr-latn", "sr-Latn"},
        {NormalLanguage, "fil", "fil"},
        {NormalLanguage, "german", std::nullopt},
        {NormalLanguage, "de_DE", std::nullopt},
        {NormalLanguage, "de-", std::nullopt},
        {NormalDevice, "", ""},
        {NormalDevice, "Desktop", ""},
        {NormalDevice, "MOBILE", "mobile"},
        {NormalDevice, "tablet", std::nullopt},
        {NormalLocation, "  Berlin,Berlin,Germany ", "Berlin,Berlin,Germany"},
        {NormalLocation, longest, longest},
        {NormalLocation, longest + "x", std::nullopt},
        {NormalLocation, "a\tb", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.normal(c.text), c.expected) << c.text;
}

TEST(SearchSettingsValues, TheListsHoldEveryCodeOnceInItsNormalForm) {
    for (const auto* list : {&text::Countries(), &text::Languages()}) {
        std::set<std::string> codes;
        for (const text::SearchChoice& choice : *list) {
            EXPECT_TRUE(codes.insert(choice.code).second) << choice.code;
            const auto normal = list == &text::Countries() ? NormalCountry(choice.code)
                                                           : NormalLanguage(choice.code);
            // English stands in the list as what "not set" means.
            EXPECT_EQ(normal, std::string(choice.code) == "en" ? "" : choice.code) << choice.code;
        }
    }
    EXPECT_EQ(text::Countries().size(), 249u);  // ISO 3166-1's officially assigned codes
    for (const char* asked : {"en", "de", "fr", "es", "it", "pt", "nl", "pl", "ru", "ja"})
        EXPECT_TRUE(std::any_of(
            text::Languages().begin(), text::Languages().end(),
            [asked](const text::SearchChoice& c) { return c.code == std::string(asked); }))
            << asked;
}

TEST(SearchQuery, SettingsAddTheirParametersAndNoneLeavesTheRequestAsItWas) {
    base::SetActiveCodePage(1252);
    struct Case {
        text::SearchSettings settings;
        std::string expected;
    };
    const std::string start = "http://www.google.com/search?q=seo tools";
    const std::vector<Case> cases = {
        {{}, kToday},
        {{"", "", "mobile", ""}, kToday},  // a phone differs in its client, not its address
        {{"de", "", "", ""}, start + "&hl=en&gl=de&lr=&ie=UTF-8&start=0&sa=N"},
        {{"", "pt-BR", "", ""}, start + "&hl=pt-BR&lr=&ie=UTF-8&start=0&sa=N"},
        {{"de", "de", "", "Berlin,Berlin,Germany"},
         start + "&hl=de&gl=de&uule=" + kBerlin + "&lr=&ie=UTF-8&start=0&sa=N"},
        // Not a normal form: escaped, never a second parameter.
        {{"d&e", "", "", ""}, start + "&hl=en&gl=d%26e&lr=&ie=UTF-8&start=0&sa=N"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::BuildQueryUrl("seo tools", 0, c.settings), c.expected)
            << c.settings.country;
    EXPECT_EQ(text::BuildQueryUrl("seo tools", 0), kToday);
    EXPECT_EQ(text::BuildQueryUrl("k", 3, {"fr", "fr", "", ""}),
              "http://www.google.com/search?q=k&hl=fr&gl=fr&lr=&ie=UTF-8&start=30&sa=N");
}

TEST(SearchQuery, ALocationGoesByItsCanonicalNameInUtf8) {
    EXPECT_EQ(LocationParameter("Berlin,Berlin,Germany"), kBerlin);
    EXPECT_EQ(LocationParameter("New York,New York,United States"),
              "w+CAIQICIfTmV3IFlvcmssTmV3IFlvcmssVW5pdGVkIFN0YXRlcw");
    // A name of 128 bytes or more takes two bytes for its length.
    EXPECT_EQ(LocationParameter(std::string(130, 'x')).substr(0, 14), "w+CAIQICKCAXh4");
    // The code page's bytes become UTF-8 whatever the code page.
    for (const auto& [codePage, name] :
         {std::pair{1252, std::string("Z\xFCrich,Zurich,Switzerland")}}) {
        base::SetActiveCodePage(codePage);
        EXPECT_NE(text::BuildQueryUrl("k", 0, {"", "", "", name})
                      .find("&uule=w+CAIQICIaWsO8cmljaCxadXJpY2gsU3dpdHplcmxhbmQ&"),
                  std::string::npos);
    }
    base::SetActiveCodePage(1252);
}

TEST(SearchSettingsValues, ADescriptionNamesWhatDiffersFromTheDefaults) {
    const text::SearchSettings defaults{"de", "", "", ""};
    EXPECT_EQ(DescribeDifferences(defaults, defaults), "");
    EXPECT_EQ(DescribeDifferences({"fr", "fr", "mobile", "Paris,Paris,France"}, defaults),
              "country fr; language fr; mobile; location Paris,Paris,France");
    EXPECT_EQ(DescribeDifferences({}, {"de", "de", "mobile", "Berlin,Berlin,Germany"}),
              "no country; language en; desktop; no location");
}

// ---- The sites' file
// ------------------------------------------------------------------------------

TEST(SiteSettingsText, BlocksReadBackAsWrittenAndASiteWithoutOwnSettingsHasNone) {
    tracking::SiteSearchSettings all;
    all.SetAll({"de", "pt-BR", "mobile", "Berlin,Berlin,Germany"});
    tracking::SiteSearchSettings one;
    one.country = "";  // turns off the default country for this site
    one.otherKeys = {{"Engine", "2"}};
    const tracking::SiteSearchSettings none;
    const std::string text = tracking::SiteSettingsText(
        {{" blank.example ", &all}, {"plain.example", &none}, {"a.example\r\nx", &one}});
    EXPECT_EQ(text,
              "[Site]\r\nURL= blank.example \r\nCountry=de\r\nLanguage=pt-BR\r\nDevice=mobile\r\n"
              "Location=Berlin,Berlin,Germany\r\n\r\n[Site]\r\nURL=a.example\r\nCountry=\r\n"
              "Engine=2\r\n");
    const std::vector<tracking::SiteSettingsEntry> read =
        tracking::ReadSiteSettingsText(text, "/s/Placewatch.sites");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].url, " blank.example ");
    EXPECT_EQ(read[0].settings, all);
    EXPECT_EQ(read[1].url, "a.example");
    EXPECT_EQ(read[1].settings, one);
    EXPECT_EQ(read[1].settings.Over({"it", "it", "", ""}),
              (text::SearchSettings{"", "it", "", ""}));
    // Written by hand: comments, blanks, any letter case and lone line breaks.
    const auto hand =
        tracking::ReadSiteSettingsText("; mine\n\n  [site]\nurl=b.example\n COUNTRY = FR \n", "p");
    ASSERT_EQ(hand.size(), 1u);
    EXPECT_EQ(hand[0].settings.country, "fr");
    EXPECT_FALSE(hand[0].settings.language);
    EXPECT_EQ(tracking::SiteSettingsText({}), "");
}

// The file is UTF-8, as an editor writes it, and one in the code page (as the first versions
// wrote it) still reads; either way the request names the place in UTF-8 once.
TEST(SiteSettingsText, TheFileIsUtf8AndOneInTheCodePageReadsToo) {
    base::SetActiveCodePage(1252);
    const std::string utf8 =
        "[Site]\r\nURL=s\xC3\xA3o.example\r\nLocation=S\xC3\xA3o Paulo,State of S\xC3\xA3o "
        "Paulo,Brazil\r\n";
    const std::string codePage =
        "[Site]\r\nURL=s\xE3o.example\r\nLocation=S\xE3o Paulo,State of S\xE3o Paulo,Brazil\r\n";
    for (const std::string& file : {utf8, codePage}) {
        const std::vector<tracking::SiteSettingsEntry> read =
            tracking::ReadSiteSettingsText(file, "p");
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].url, "s\xE3o.example");
        EXPECT_EQ(read[0].settings.location, "S\xE3o Paulo,State of S\xE3o Paulo,Brazil");
        EXPECT_NE(text::BuildQueryUrl("k", 0, read[0].settings.Over({}))
                      .find("&uule=" +
                            text::searchsettings::LocationParameter(
                                "S\xC3\xA3o Paulo,State of S\xC3\xA3o Paulo,Brazil") +
                            "&"),
                  std::string::npos);
        EXPECT_EQ(tracking::SiteSettingsText({{read[0].url, &read[0].settings}}), utf8);
    }
    // Every character of the code page comes back as it went.
    std::string all;
    for (int b = 0x21; b <= 0xFF; ++b)
        if (b != 0x7F) all += static_cast<char>(b);
    tracking::SiteSearchSettings every;
    every.location = all;
    const auto back =
        tracking::ReadSiteSettingsText(tracking::SiteSettingsText({{all, &every}}), "p");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].url, all);
    EXPECT_EQ(back[0].settings, every);
    // A character the code page lacks would change the name, and the next save with it.
    EXPECT_EQ(ErrorOf([] {
                  tracking::ReadSiteSettingsText(
                      "[Site]\r\nURL=a.example\r\nLocation=\xC5\x81\xC3\xB3"
                      "d\xC5\xBA\r\n",
                      "p");
              }),
              "p, line 3: \"Location=?\xF3"
              "d?\" holds a character the code page 1252 lacks");
    // Where the program's text is UTF-8, the old file's bytes are read in its old code page.
    base::SetActiveCodePage(base::kUtf8CodePage, 1252);
    for (const std::string& file : {utf8, codePage}) {
        const std::vector<tracking::SiteSettingsEntry> read =
            tracking::ReadSiteSettingsText(file, "p");
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].url, "s\xC3\xA3o.example");
        EXPECT_EQ(tracking::SiteSettingsText({{read[0].url, &read[0].settings}}), utf8);
    }
    base::SetActiveCodePage(1252);
}

TEST(SiteSettingsText, WhatIsNoSitesFileIsRefusedByItsLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Country=de\r\n", "line 1: a setting before the first [Site]"},
        {"[Site]\r\nURL=a\r\nCountry=Germany\r\n",
         "line 3: \"Germany\" is not a two-letter country code"},
        {"[Site]\r\nURL=a\r\nDevice=tablet\r\n",
         "line 3: \"tablet\" is not a device: desktop or mobile"},
        {"[Site]\r\nURL=a\r\nCountry=de\r\ncountry=fr\r\n", "line 4: Country twice in one [Site]"},
        {"[Site]\r\nURL=a\r\nURL=b\r\n", "line 3: a second URL in one [Site]"},
        {"[Site]\r\nCountry=de\r\n\r\n[Site]\r\nURL=b\r\n", "line 1: this [Site] names no URL"},
        {"[Site]\r\nURL=a\r\n[Site]\r\n", "line 3: this [Site] names no URL"},
        {"[Site]\r\nURL=a\r\njust words\r\n",
         "line 3: \"just words\" is neither [Site] nor a setting"},
        {"[Other]\r\n", "line 1: \"[Other]\" is neither [Site] nor a setting"},
    };
    for (const auto& [text, error] : cases) {
        try {
            tracking::ReadSiteSettingsText(text, "/s/Placewatch.sites");
            ADD_FAILURE() << "read: " << text;
        } catch (const base::EPlatformError& e) {
            EXPECT_EQ(e.what(), "/s/Placewatch.sites, " + error) << text;
        }
    }
}

// ---- The window ---------------------------------------------------------------------------------

class SearchSettingsTest : public WindowTest {
protected:
    void SetUp() override {
        // The base class comes first, because the service is built on the server_ used in the next
        // line.
        WindowTest::SetUp();
        service_ = std::make_unique<TodayService>(*server_);
        service_->AnswerPlainClientsClassically(true);
    }
    void TearDown() override {
        // The reverse of SetUp: the form goes first, while the service and the server it sends
        // requests to still exist, then the service, and only then what the base class holds.
        form_.reset();
        service_.reset();
        WindowTest::TearDown();
    }

    // Ten links, the tracked site's at 1-based place `at`.
    static std::vector<std::string> With(const std::string& site, int at) {
        // The place must be 1 to 10, as it is turned into an index without a check: place 7
        // replaces links[6], and 0 would wrap round to a huge index.
        std::vector<std::string> links = NumberedLinks(1, 10);
        links[static_cast<std::size_t>(at - 1)] = "http://" + site + "/";
        return links;
    }

    // Runs one check from the first tab. The tests read messages and requests straight after this
    // call, so it must not return before the run is over.
    void Check(TForm1& form, const std::string& keyword, const std::string& url) {
        form.ComboBox1->SetText(keyword);
        form.ComboBox2->SetText(url);
        form.Edit1->SetText("1");
        Click(*form.Button1);
    }

    // The dialog of the list's menu, answered by edit.
    void Settings(const platform::TListView& list,
                  std::function<void(platform::SearchSettingsChoice&)> edit) {
        // The answer is queued before the menu is used, because the dialog opens during the menu
        // choice. The list decides what is edited: ListView1 offers the defaults with an empty
        // Site, ListView2 the site picked on the second tab.
        dialogs_.AnswerSearchSettings(std::move(edit));
        ChooseFromContextMenu(list, -1, {"Search settings..."});
    }

    // The targets as they were sent, blanks escaped, in the order of the recorded requests. Tests
    // take back() as the latest check's, which needs at least one request to have been made.
    std::vector<std::string> Targets() const {
        std::vector<std::string> out;
        for (const auto& seen : service_->ResultRequests()) out.push_back(seen.target);
        return out;
    }

    // A pointer, because the service can be made only once the base class's SetUp has run.
    std::unique_ptr<TodayService> service_;
};

TEST_F(SearchSettingsTest, TheDefaultsReachThePlainRequestAndTheServiceAnswersForTheCountry) {
    // The site stands at 7 in the general results and at 2 in those for "de", so the reported
    // position alone tells which list the service answered from.
    service_->SetResults({With("site.example", 7)});
    service_->SetResultsFor("de", {With("site.example", 2)});
    WriteBytes(StatePath("Placewatch.ini"),
               "[Search]\r\nCountry=DE\r\nLanguage=fr\r\nLocation=Berlin,Berlin,Germany\r\n");
    TForm1& form = Start();
    Check(form, "seo tools", "site.example");
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your position is 2."});
    const auto seen = service_->ResultRequests();
    // One check makes a single request; ASSERT guards the index below.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "http://www.google.com/search?q=seo%20tools&hl=fr&gl=de&uule=" +
                                  kBerlin + "&lr=&ie=UTF-8&start=0&sa=N");
    EXPECT_EQ(seen[0].userAgent, "Placewatch/1.1");

    // Turned off in the dialog, the next check is today's request again.
    Settings(*form.ListView1, [](platform::SearchSettingsChoice& c) { c.Defaults = {}; });
    // Drops the first check's message, so that the comparison below sees only the second one.
    dialogs_.ClearShown();
    Check(form, "seo tools", "site.example");
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your position is 7."});
    EXPECT_EQ(Targets().back(), kTodaySent);
}

// Each site runs under its own settings where it has them, the defaults elsewhere; a setting
// given empty turns the default off for the site.
TEST_F(SearchSettingsTest, ASitesOwnSettingsBeatTheDefaults) {
    // One link names every site, so each list ranks them all alike.
    const std::string all = "hub.example/follows.example/own.example/off.example";
    service_->SetResults({With(all, 9)});
    service_->SetResultsFor("de", {With(all, 4)});
    service_->SetResultsFor("fr", {With(all, 1)});
    WriteBytes(StatePath("Placewatch.ini"), "[Search]\r\nCountry=de\r\n");
    WriteBytes(StatePath("mode2.dat"),
               "1\r\n3\r\nfollows.example\r\n2\r\n1\r\nkw\r\n\r\n\r\n\r\n"
               "own.example\r\n2\r\n1\r\nkw\r\n\r\n\r\n\r\n"
               "off.example\r\n2\r\n1\r\nkw\r\n\r\n\r\n\r\n");
    WriteBytes(StatePath("Placewatch.sites"),
               "[Site]\r\nURL=own.example\r\nCountry=fr\r\nLanguage=fr\r\n"
               "Location=Berlin,Berlin,Germany\r\n\r\n"
               "[Site]\r\nURL=off.example\r\nCountry=\r\n");
    struct Case {
        int site;
        std::string position;
        std::string target;
    };
    const std::string q = "http://www.google.com/search?q=kw";
    const std::vector<Case> cases = {
        {0, "4", q + "&hl=en&gl=de&lr=&ie=UTF-8&start=0&sa=N"},
        {1, "1", q + "&hl=fr&gl=fr&uule=" + kBerlin + "&lr=&ie=UTF-8&start=0&sa=N"},
        {2, "9", q + "&hl=en&lr=&ie=UTF-8&start=0&sa=N"},
    };
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    form.Edit2->SetText("1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        PickWithMouse(*form.ComboBox3, c.site);
        Click(*form.Button7);
        EXPECT_EQ(form.ListView2->SubItem(0, 0), c.position);
        EXPECT_EQ(Targets().back(), c.target);
    }
}

TEST_F(SearchSettingsTest, TheDefaultsAreWrittenOnceChangedAndOnlyTheKeysSet) {
    TForm1& form = Start();
    Settings(*form.ListView1, [](platform::SearchSettingsChoice& c) {
        EXPECT_TRUE(c.Site.empty());
        c.Defaults.country = "DE";  // a dialog's answer is taken in its normal form
        c.Defaults.device = "mobile";
    });
    Exit();
    const std::string ini = ReadBytes(StatePath("Placewatch.ini"));
    EXPECT_EQ(
        ini.substr(ini.find("[Search]")),
        "[Search]\r\nBrowser=1\r\nPauseMin=3\r\nPauseMax=8\r\nCountry=de\r\nDevice=mobile\r\n");

    // Read back as set; a setting turned off is written empty, so the file says it.
    TForm1& again = Start();
    Settings(*again.ListView1, [](platform::SearchSettingsChoice& c) {
        EXPECT_EQ(c.Defaults, (text::SearchSettings{"de", "", "mobile", ""}));
        c.Defaults.device = "";
    });
    Exit();
    const std::string after = ReadBytes(StatePath("Placewatch.ini"));
    EXPECT_EQ(after.substr(after.find("[Search]")),
              "[Search]\r\nBrowser=1\r\nPauseMin=3\r\nPauseMax=8\r\nCountry=de\r\nDevice=\r\n");

    // A start and an exit that change nothing leave every key as the file has it.
    WriteBytes(StatePath("Placewatch.ini"), "[Search]\r\nCountry = DE \r\n");
    Start();
    Settings(*form_->ListView1, [](platform::SearchSettingsChoice&) {});  // OK, nothing changed
    Exit();
    EXPECT_NE(
        ReadBytes(StatePath("Placewatch.ini")).find("[Search]\r\nCountry = DE \r\nBrowser=1\r\n"),
        std::string::npos);
}

// A value that is none of its kind is said at start and not used, and stays in the file.
TEST_F(SearchSettingsTest, AValueThatIsNoneOfItsKindIsSaidAndKept) {
    const std::string tooLong(kMaxLocationBytes + 1, 'x');
    const std::string ini =
        "[Search]\r\nCountry=Germany\r\nDevice=mobile phone\r\nLanguage=de\r\n"
        "Location=" +
        tooLong + "\r\n";
    WriteBytes(StatePath("Placewatch.ini"), ini);
    service_->SetResults({With("site.example", 3)});
    TForm1& form = Start();
    EXPECT_EQ(dialogs_.Errors(),
              (std::vector<std::string>{
                  StatePath("Placewatch.ini") +
                      ": [Search] Country=Germany is not a two-letter country code, so it is "
                      "not used.",
                  StatePath("Placewatch.ini") +
                      ": [Search] Device=mobile phone is not a device: desktop or mobile, so it "
                      "is not used.",
                  StatePath("Placewatch.ini") + ": [Search] Location=" + tooLong +
                      " is not a location's name on one line of at most 255 bytes, so it is not "
                      "used."}));
    Check(form, "k", "site.example");
    EXPECT_EQ(Targets().back(), "http://www.google.com/search?q=k&hl=de&lr=&ie=UTF-8&start=0&sa=N");
    Exit();
    EXPECT_NE(ReadBytes(StatePath("Placewatch.ini")).find(ini.substr(10)), std::string::npos);
}

namespace {

// Two sites, "a.example" with the keyword "kw one" and "b.example" with no keyword. Tests compare
// the file with this text after an exit, so it has to be byte for byte what the program itself
// writes.
const std::string kTwoSites =
    "1\r\n2\r\na.example\r\n2\r\n1\r\nkw one\r\n\r\n\r\n\r\nb.example\r\n2\r\n0\r\n";

}  // namespace

TEST_F(SearchSettingsTest, ASitesOwnSettingsLiveInTheSitesFileAndMode2StaysAsItWas) {
    WriteBytes(StatePath("mode2.dat"), kTwoSites);
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    Settings(*form.ListView2, [](platform::SearchSettingsChoice& c) {
        EXPECT_EQ(c.Site, "a.example");
        EXPECT_FALSE(c.SiteOwn);
        EXPECT_EQ(c.FirstAddress(c.Defaults),
                  "http://www.google.com/search?q=kw one&hl=en&lr=&ie=UTF-8&start=0&sa=N");
        c.SiteOwn = true;
        c.Own.country = "fr";
    });
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), kTwoSites);
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.sites")),
              "[Site]\r\nURL=a.example\r\nCountry=fr\r\nLanguage=\r\nDevice=\r\nLocation=\r\n");
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.ini")).find("Country"), std::string::npos);

    // Back to the defaults: the site's block goes, the file stays (empty).
    TForm1& again = Start();
    Settings(*again.ListView2, [](platform::SearchSettingsChoice& c) {
        EXPECT_TRUE(c.SiteOwn);
        EXPECT_EQ(c.Own, (text::SearchSettings{"fr", "", "", ""}));
        c.SiteOwn = false;
    });
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.sites")), "");
}

// A deleted site takes its block with it; a block for a site the list does not hold (the tracking
// file lost it, or it was renamed there) is kept as it is, for the site should it come back.
TEST_F(SearchSettingsTest, ADeletedSiteLosesItsBlockAndAStrangersBlockIsKept) {
    WriteBytes(StatePath("mode2.dat"), kTwoSites);
    // Carries an unknown key as well, so the test shows that a block without a site is kept whole.
    const std::string stranger = "[Site]\r\nURL=gone.example\r\nDevice=mobile\r\nFuture=1\r\n";
    WriteBytes(StatePath("Placewatch.sites"), "[Site]\r\nURL=b.example\r\nCountry=it\r\n\r\n" +
                                                  stranger +
                                                  "\r\n[Site]\r\nURL=a.example\r\nLanguage=de\r\n");
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    // Index 1 is "b.example", whose block stands first in the file.
    PickWithMouse(*form.ComboBox3, 1);
    PressKey(*form.ComboBox3, Qt::Key_Delete);
    // Makes sure the site is really gone before the exit; otherwise the file check below would say
    // nothing about deletion.
    ASSERT_EQ(form.ComboBox3->Items(), std::vector<std::string>{"a.example"});
    Exit();
    // The block of "b.example" is gone. The listed site's block now comes first and the stranger's
    // after it, although the file had them the other way round.
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.sites")),
              "[Site]\r\nURL=a.example\r\nLanguage=de\r\n\r\n" + stranger);

    // Added again, the site takes its block at once, as the next start would give it.
    TForm1& again = Start();
    ClickTab(*again.PageControl1, 1);
    // Queued before the click, since the button asks for the new site's address.
    dialogs_.AnswerInput("gone.example");
    Click(*again.Button10);
    Settings(*again.ListView2, [](platform::SearchSettingsChoice& c) {
        EXPECT_EQ(c.Site, "gone.example");
        EXPECT_TRUE(c.SiteOwn);
        EXPECT_EQ(c.Own.device, "mobile");
    });
    Exit();
    // Confirming the dialog without a change writes the block of "gone.example" with all four
    // keys, and Future=1 stays behind them. "a.example" was not edited and keeps its single key.
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.sites")),
              "[Site]\r\nURL=gone.example\r\nCountry=\r\nLanguage=\r\nDevice=mobile\r\n"
              "Location=\r\nFuture=1\r\n\r\n[Site]\r\nURL=a.example\r\nLanguage=de\r\n");
}

// A block of nothing but a later version's keys is that version's setting of the site: whether the
// site is in the list or not, and whether its dialog is opened and left without settings of its
// own, the block comes back as it was.
TEST_F(SearchSettingsTest, ABlockOfOnlyALaterVersionsKeysIsKept) {
    WriteBytes(StatePath("mode2.dat"), kTwoSites);
    const std::string sites =
        "[Site]\r\nURL=a.example\r\nFuture=1\r\n\r\n[Site]\r\nURL=gone.example\r\nLater=x\r\n";
    WriteBytes(StatePath("Placewatch.sites"), sites);
    Start();
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.sites")), sites);

    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    Settings(*form.ListView2, [](platform::SearchSettingsChoice& c) {
        EXPECT_EQ(c.Site, "a.example");
        EXPECT_FALSE(c.SiteOwn);
    });
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.sites")), sites);
}

// The sites' file keeps the rules of every state file: one that cannot be read is said, kept
// aside at exit and never written over, and the others load and save as usual.
TEST_F(SearchSettingsTest, ASitesFileThatCannotBeReadIsKeptAsideAndHidesNothing) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> spoil;
        std::string error;  // "" : "Cannot open file PATH."
    };
    const std::vector<Case> cases = {
        {"a pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, ""},
        {"a folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); }, ""},
        {"a link to a device",
         [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }, ""},
        {"unreadable: past the size any state file may have",
         [](const std::string& p) {
             WriteBytes(p, "");
             std::filesystem::resize_file(p, base::kMaxFileBytes + 1);
         },
         ""},
        {"no sites file",
         [](const std::string& p) { WriteBytes(p, "[Site]\r\nURL=a.example\r\nCountry=xyz\r\n"); },
         "line 3: \"xyz\" is not a two-letter country code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : FolderEntries(folder_))
            std::filesystem::remove_all(StatePath(entry));
        dialogs_.ClearShown();
        const std::string path = StatePath("Placewatch.sites");
        WriteBytes(StatePath("mode2.dat"), kTwoSites);
        c.spoil(path);

        TForm1& form = Start();
        EXPECT_EQ(dialogs_.Errors(),
                  std::vector<std::string>{c.error.empty() ? "Cannot open file " + path + "."
                                                           : path + ", " + c.error + "."});
        EXPECT_EQ(form.ComboBox3->Count(), 2);
        EXPECT_EQ(form.ListView2->Count(), 1);
        Exit();
        EXPECT_TRUE(Exists(path + ".unread"));
        EXPECT_FALSE(Exists(path)) << "no site has settings of its own: no new file";
        EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), kTwoSites);
    }

    // Once a site has settings of its own, a new file holds them beside the one kept aside.
    ::unlink(StatePath("Placewatch.sites.unread").c_str());
    ASSERT_EQ(::mkfifo(StatePath("Placewatch.sites").c_str(), 0644), 0);
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    Settings(*form.ListView2, [](platform::SearchSettingsChoice& c) {
        c.SiteOwn = true;
        c.Own.device = "mobile";
    });
    Exit();
    struct stat st {};
    ASSERT_EQ(::lstat(StatePath("Placewatch.sites.unread").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.sites")),
              "[Site]\r\nURL=a.example\r\nCountry=\r\nLanguage=\r\nDevice=mobile\r\nLocation=\r\n");
}

TEST_F(SearchSettingsTest, ASitesFileBehindALinkIsReadAndReplacedAtItsTarget) {
    WriteBytes(StatePath("mode2.dat"), kTwoSites);
    ASSERT_EQ(::mkdir(StatePath("elsewhere").c_str(), 0755), 0);
    const std::string target = StatePath("elsewhere/mine.sites");
    WriteBytes(target, "[Site]\r\nURL=a.example\r\nCountry=nl\r\n");
    ASSERT_EQ(::symlink(target.c_str(), StatePath("Placewatch.sites").c_str()), 0);
    TForm1& form = Start();
    EXPECT_TRUE(dialogs_.Errors().empty());
    ClickTab(*form.PageControl1, 1);
    Settings(*form.ListView2, [](platform::SearchSettingsChoice& c) {
        // The value comes from the file behind the link, so the link was followed on reading.
        EXPECT_EQ(c.Own.country, "nl");
        c.Own.country = "be";
    });
    Exit();
    struct stat st {};
    // lstat() and not stat(), which would follow the link and describe the target, so that S_ISLNK
    // could never hold. A save that put a new file in the link's place would fail here.
    ASSERT_EQ(::lstat(StatePath("Placewatch.sites").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadBytes(target),
              "[Site]\r\nURL=a.example\r\nCountry=be\r\nLanguage=\r\nDevice=\r\nLocation=\r\n");
}

// The user's read-only mark holds for root too; the files saved before it are saved.
TEST_F(SearchSettingsTest, AReadOnlySitesFileIsReportedAndKept) {
    WriteBytes(StatePath("mode2.dat"), kTwoSites);
    const std::string sites = "[Site]\r\nURL=a.example\r\nCountry=nl\r\n";
    WriteBytes(StatePath("Placewatch.sites"), sites);
    // The mark is set after the file is written, as the write itself could fail on a read-only
    // file.
    ASSERT_EQ(::chmod(StatePath("Placewatch.sites").c_str(), 0444), 0);
    TForm1& form = Start();
    // Gives the exit another file to save, so that log.dat can show the refused sites file did not
    // stop the rest.
    form.Memo1->SetText("saved");
    ClickTab(*form.PageControl1, 1);
    Settings(*form.ListView2, [](platform::SearchSettingsChoice& c) { c.Own.country = "be"; });
    Exit();
    // The list must hold this one message, so neither the start nor the other saves may report
    // anything.
    EXPECT_EQ(dialogs_.Errors(), std::vector<std::string>{"Cannot create file " +
                                                          StatePath("Placewatch.sites") + "."});
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.sites")), sites);
    EXPECT_EQ(ReadBytes(StatePath("log.dat")), "saved");
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), kTwoSites);
}

TEST_F(SearchSettingsTest, TheDialogWaitsWhileARunGoesOn) {
    service_->SetResults({With("site.example", 1)});
    TForm1& form = Start();
    bool triedDuringRun = false;
    server_->SetHandler(nullptr);
    // The hook belongs to the answer of the results page, so it runs while the check is still
    // waiting for that page.
    server_->Enqueue(WithHook(LinksPage(1, 10), [&] {
        // Qt allows widgets to be used only from the GUI thread, so the hook goes through OnUi and
        // does not touch the menu itself.
        OnUi([&] {
            ChooseFromContextMenu(*form.ListView1, -1, {"Search settings..."});
            triedDuringRun = true;
        });
    }));
    Check(form, "k", "nowhere.example");
    // Proves that the menu was really tried. Without it, the empty list below would also pass if
    // the hook had never run.
    EXPECT_TRUE(triedDuringRun);
    EXPECT_TRUE(dialogs_.SearchSettingsOffered().empty());
}

// ---- The dialog itself, through its widgets
// -------------------------------------------------------

namespace {

std::string Address(QWidget* dialog) {
    return Field<QPlainTextEdit>(dialog, "address")->toPlainText().toStdString();
}

// Clicks the real button, so the dialog closes the way it does for a user. The ASSERT leaves only
// this helper, not the test that called it.
void PressOk(QWidget* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

}  // namespace

TEST_F(SearchSettingsTest, TheDefaultsDialogTypesToChooseAndShowsTheRequestAsItGoes) {
    TForm1& form = Start();
    form.ComboBox1->SetText("seo tools");
    RealDialogs real(dialogs_);
    std::vector<std::string> addresses;
    bool offeredSite = true;
    bool phoneNoteShown = false;
    bool phoneNoteAtFirst = true;
    OnModal([&](QWidget* dialog) {
        offeredSite = dialog->findChild<QCheckBox*>(QStringLiteral("site")) != nullptr;
        phoneNoteAtFirst = Field<QLabel>(dialog, "through")->isVisible();
        addresses.push_back(Address(dialog));
        auto* country = Field<QComboBox>(dialog, "country");
        QTest::keyClicks(country, QStringLiteral("Ger"));
        EXPECT_EQ(country->currentText(), QStringLiteral("Germany (DE)"));
        addresses.push_back(Address(dialog));
        auto* language = Field<QComboBox>(dialog, "language");
        QTest::keyClicks(language, QStringLiteral("port"));
        EXPECT_EQ(language->currentText(), QStringLiteral("Portuguese (pt)"));
        addresses.push_back(Address(dialog));
        auto* device = Field<QComboBox>(dialog, "device");
        QTest::keyClick(device, Qt::Key_Down);
        EXPECT_EQ(device->currentText(), QStringLiteral("Mobile"));
        phoneNoteShown = Field<QLabel>(dialog, "through")->isVisible();
        QTest::keyClicks(Field<QLineEdit>(dialog, "location"),
                         QStringLiteral("Berlin,Berlin,Germany"));
        addresses.push_back(Address(dialog));
        PressOk(dialog);
    });
    ChooseFromContextMenu(*form.ListView1, -1, {"Search settings..."});
    EXPECT_FALSE(offeredSite);
    const std::string q = "http://www.google.com/search?q=seo tools";
    EXPECT_EQ(addresses, (std::vector<std::string>{
                             q + "&hl=en&lr=&ie=UTF-8&start=0&sa=N",
                             q + "&hl=en&gl=de&lr=&ie=UTF-8&start=0&sa=N",
                             q + "&hl=pt&gl=de&lr=&ie=UTF-8&start=0&sa=N",
                             q + "&hl=pt&gl=de&uule=" + kBerlin + "&lr=&ie=UTF-8&start=0&sa=N"}));
    EXPECT_FALSE(phoneNoteAtFirst);
    EXPECT_TRUE(phoneNoteShown);
    Exit();
    const std::string ini = ReadBytes(StatePath("Placewatch.ini"));
    EXPECT_EQ(ini.substr(ini.find("[Search]")),
              "[Search]\r\nBrowser=1\r\nPauseMin=3\r\nPauseMax=8\r\nCountry=de\r\nLanguage=pt\r\n"
              "Device=mobile\r\nLocation=Berlin,Berlin,Germany\r\n");
}

// For a site, the check box says whether it has settings of its own: its own start as the
// defaults and change only the site; unchecked, the fields are the defaults.
TEST_F(SearchSettingsTest, TheSitesDialogKeepsItsOwnApartFromTheDefaults) {
    WriteBytes(StatePath("mode2.dat"), kTwoSites);
    WriteBytes(StatePath("Placewatch.ini"), "[Search]\r\nCountry=at\r\n");
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    RealDialogs real(dialogs_);
    std::vector<std::string> shown;
    OnModal([&](QWidget* dialog) {
        auto* own = Field<QCheckBox>(dialog, "site");
        auto* country = Field<QComboBox>(dialog, "country");
        EXPECT_FALSE(own->isChecked());
        shown.push_back(country->currentText().toStdString());
        // Clicks near the left edge, on the box itself. The default is the middle of the widget,
        // which can lie past the label when the check box is stretched, and a click there does
        // nothing.
        QTest::mouseClick(own, Qt::LeftButton, {}, QPoint(8, own->height() / 2));
        EXPECT_TRUE(own->isChecked());
        shown.push_back(country->currentText().toStdString());  // the defaults' copy
        QTest::keyClicks(country, QStringLiteral("Fra"));
        shown.push_back(Address(dialog));
        // Unchecking shows the defaults again but must not throw away the site's "France", which
        // the next click brings back.
        QTest::mouseClick(own, Qt::LeftButton, {}, QPoint(8, own->height() / 2));
        shown.push_back(country->currentText().toStdString());  // the defaults, untouched
        QTest::mouseClick(own, Qt::LeftButton, {}, QPoint(8, own->height() / 2));
        shown.push_back(country->currentText().toStdString());  // its own, as left
        PressOk(dialog);
    });
    ChooseFromContextMenu(*form.ListView2, -1, {"Search settings..."});
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Austria (AT)", "Austria (AT)",
                         "http://www.google.com/search?q=kw one&hl=en&gl=fr&lr=&ie=UTF-8&start=0&"
                         "sa=N",
                         "Austria (AT)", "France (FR)"}));
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.sites")),
              "[Site]\r\nURL=a.example\r\nCountry=fr\r\nLanguage=\r\nDevice=\r\nLocation=\r\n");
    // The change to France belongs to the site alone; the defaults in the ini must not have taken
    // it over.
    EXPECT_EQ(ReadBytes(StatePath("Placewatch.ini")).find("Country=fr"), std::string::npos);
}

TEST_F(SearchSettingsTest, CancelChangesNothing) {
    WriteBytes(StatePath("Placewatch.ini"), "[Search]\r\nCountry=at\r\n");
    TForm1& form = Start();
    RealDialogs real(dialogs_);
    OnModal([&](QWidget* dialog) {
        // A real change is made first, as leaving an untouched dialog would prove nothing about
        // Cancel.
        QTest::keyClicks(Field<QComboBox>(dialog, "country"), QStringLiteral("Fra"));
        // Escape rejects a QDialog, the same way out as its Cancel button.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    ChooseFromContextMenu(*form.ListView1, -1, {"Search settings..."});
    Exit();
    EXPECT_NE(ReadBytes(StatePath("Placewatch.ini")).find("Country=at"), std::string::npos);
    // Cancelling must not leave even an empty sites file behind.
    EXPECT_FALSE(Exists(StatePath("Placewatch.sites")));
}
