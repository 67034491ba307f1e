// Keywords and sites in any alphabet: under a UTF-8 locale typed, asked, matched, stored and read
// back exactly; a state file from before read in the language's own code page; and under a
// single-byte locale a keyword it cannot hold refused, never asked with '?' for its letters.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "base/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/ShortDate.h"
#include "platform/ShownText.h"
#include "support/ScopedEnv.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"

using namespace testsupport;

namespace {

// "кофе" and "東京" as typed, and as the query asks for them.
const QString kCoffee = QStringLiteral(u"кофе"), kTokyo = QStringLiteral(u"東京");
const std::string kCoffeeUtf8 = "\xD0\xBA\xD0\xBE\xD1\x84\xD0\xB5";
const std::string kTokyoUtf8 = "\xE6\x9D\xB1\xE4\xBA\xAC";
const std::string kCoffeeQuery = "q=%D0%BA%D0%BE%D1%84%D0%B5&";
const std::string kTokyoQuery = "q=%E6%9D%B1%E4%BA%AC&";

// The window under the locale LANG names, its code page chosen as at start-up.
class LocaleWindow : public WindowTest {
protected:
    void UseLocale(const std::string& lang) {
        locale_.Set("LC_ALL", std::nullopt);
        locale_.Set("LC_CTYPE", std::nullopt);
        locale_.Set("LANG", lang);
        base::SetActiveCodePage(base::ActiveCodePageFromEnvironment(),
                                base::CodePageFromEnvironment());
    }
    void TearDown() override {
        WindowTest::TearDown();
        base::SetActiveCodePage(1252);
    }

    // The next input box answered by typing text into its field and clicking OK; then, when
    // given, the box that follows it.
    static void TypeIntoNextInputBox(const QString& text,
                                     std::function<void(QWidget*)> next = nullptr) {
        OnModal([text, next](QWidget* dialog) {
            QLineEdit* edit = dialog->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            TypeText(edit, text);
            if (next) OnModal(next);
            QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                              Qt::LeftButton);
        });
    }

    // The keyword typed into "Mode 1"'s box, over what it held, and checked.
    void CheckModeOne(TForm1& form, const QString& keyword) {
        QLineEdit* edit = EditOf(*form.ComboBox1);
        edit->selectAll();
        TypeText(edit, keyword);
        Click(*form.Button1);
    }

    ScopedEnv locale_;
};

// A page of ten links, the third one the Cyrillic site's, in capitals.
Response PageWithCyrillicSiteAt3() {
    std::vector<std::string> links = NumberedLinks(1, 10);
    links[2] = "http://www.\xD0\x9A\xD0\x9E\xD0\xA4\xD0\x95.example/page";  // КОФЕ
    return Page(ResultPage(links));
}

TEST_F(LocaleWindow, ModeOneAsksForTypedCyrillicAndJapaneseAndKeepsThemAfterARestart) {
    UseLocale("C.UTF-8");
    TForm1& form = Start();
    EditOf(*form.ComboBox2)->selectAll();
    TypeText(EditOf(*form.ComboBox2), kCoffee + QStringLiteral(".example"));
    server_->Enqueue(PageWithCyrillicSiteAt3());
    CheckModeOne(form, kCoffee);
    server_->Enqueue(LinksPage(1, 5));
    CheckModeOne(form, kTokyo);

    // The whole address as the proxy received it.
    EXPECT_EQ(
        server_->Targets(),
        (std::vector<std::string>{
            "http://www.google.com/search?" + kCoffeeQuery + "hl=en&lr=&ie=UTF-8&start=0&sa=N",
            "http://www.google.com/search?" + kTokyoQuery + "hl=en&lr=&ie=UTF-8&start=0&sa=N"}));
    // The site is found in a link that holds it in capitals: letter case is ignored in Cyrillic.
    EXPECT_EQ(dialogs_.Messages(),
              (std::vector<std::string>{"Process finished. Your position is 3.",
                                        "Process finished. Your URL is not found."}));

    Exit();
    EXPECT_EQ(ReadBytes(StatePath("cb1.dat")), kTokyoUtf8 + "\r\n" + kCoffeeUtf8 + "\r\n");
    EXPECT_EQ(ReadBytes(StatePath("cb2.dat")), kCoffeeUtf8 + ".example\r\n");
    TForm1& again = Start();
    EXPECT_EQ(again.ComboBox1->Items(), (std::vector<std::string>{kTokyoUtf8, kCoffeeUtf8}));
    EXPECT_EQ(EditOf(*again.ComboBox1)->text(), kTokyo);
    EXPECT_EQ(EditOf(*again.ComboBox2)->text(), kCoffee + QStringLiteral(".example"));
}

TEST_F(LocaleWindow, ModeTwoTracksTypedKeywordsInAnyAlphabetAndStoresThemInUtf8) {
    UseLocale("C.UTF-8");
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    {
        RealDialogs real(dialogs_);
        TypeIntoNextInputBox(kCoffee + QStringLiteral(".example"));
        Click(*form.Button10);
        for (const QString& keyword : {kCoffee, kTokyo, QStringLiteral(u"КОФЕ")}) {
            TypeIntoNextInputBox(keyword);
            Click(*form.Button8);
        }
    }
    // "КОФЕ" is "кофе" in capitals, so it was not added again.
    EXPECT_EQ(Column(*form.ListView2, -1), (std::vector<std::string>{kCoffeeUtf8, kTokyoUtf8}));

    server_->Enqueue(PageWithCyrillicSiteAt3());
    server_->Enqueue(LinksPage(1, 5));
    Click(*form.Button7);
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Process finished."});
    const std::vector<std::string> targets = server_->Targets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_NE(targets[0].find(kCoffeeQuery), std::string::npos) << targets[0];
    EXPECT_NE(targets[1].find(kTokyoQuery), std::string::npos) << targets[1];
    EXPECT_EQ(Column(*form.ListView2, 0), (std::vector<std::string>{"3", "n/a"}));

    Exit();
    const std::string t = platform::ShortDateToday();
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")),
              "1\r\n1\r\n" + kCoffeeUtf8 + ".example\r\n2\r\n2\r\n" + kCoffeeUtf8 + "\r\n" +
                  kTokyoUtf8 + "\r\n3\r\nn/a\r\n3\r\n\r\n" + t + "\r\n" + t + "\r\n");
    TForm1& again = Start();
    EXPECT_EQ(again.ComboBox3->Items(), std::vector<std::string>{kCoffeeUtf8 + ".example"});
    EXPECT_EQ(Column(*again.ListView2, -1), (std::vector<std::string>{kCoffeeUtf8, kTokyoUtf8}));
}

// Written before, when the program spoke the language's own code page.
TEST_F(LocaleWindow, AStateFileInTheLanguagesOldCodePageReadsAsBeforeAndIsWrittenInUtf8) {
    UseLocale("ru_RU.UTF-8");
    // "кофе.example" with "чай" at 2 in Windows-1251, and a UTF-8 line that stays as it is.
    WriteBytes(StatePath("mode2.dat"),
               "1\r\n1\r\n\xEA\xEE\xF4\xE5.example\r\n2\r\n2\r\n\xF7\xE0\xE9\r\n" + kTokyoUtf8 +
                   "\r\n2\r\n\r\n2\r\n\r\n01.01.27\r\n\r\n");
    // The other state files as well: each as stored, then as the window reads and writes it.
    struct File {
        const char* name;
        std::string stored, written;
    };
    const std::vector<File> files = {
        {"log.dat", "\xEC\xEE\xE8", "\xD0\xBC\xD0\xBE\xD0\xB8"},          // мои
        {"cb1.dat", "\xF7\xE0\xE9\r\n", "\xD1\x87\xD0\xB0\xD0\xB9\r\n"},  // чай
        {"cb2.dat", "\xEA\xEE\xF4\xE5.example\r\n", kCoffeeUtf8 + ".example\r\n"},
        {"Placewatch.ini", "; \xEC\xEE\xE8\r\n[Main]\r\nActivePage=1\r\n",
         "; \xD0\xBC\xD0\xBE\xD0\xB8\r\n[Main]\r\nActivePage=1\r\n"},
    };
    for (const File& f : files) WriteBytes(StatePath(f.name), f.stored);
    TForm1& form = Start();
    EXPECT_EQ(form.ComboBox3->Items(), std::vector<std::string>{kCoffeeUtf8 + ".example"});
    EXPECT_EQ(Column(*form.ListView2, -1),
              (std::vector<std::string>{"\xD1\x87\xD0\xB0\xD0\xB9", kTokyoUtf8}));
    EXPECT_EQ(form.Memo1->Text(), "\xD0\xBC\xD0\xBE\xD0\xB8");
    EXPECT_EQ(EditOf(*form.ComboBox1)->text(), QStringLiteral(u"чай"));
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")),
              "1\r\n1\r\n" + kCoffeeUtf8 + ".example\r\n2\r\n2\r\n\xD1\x87\xD0\xB0\xD0\xB9\r\n" +
                  kTokyoUtf8 + "\r\n2\r\n\r\n2\r\n\r\n01.01.27\r\n\r\n");
    for (const File& f : files) {
        const std::string written = ReadBytes(StatePath(f.name));
        // The settings file gains the keys the window writes; the line from before comes first.
        EXPECT_EQ(written.substr(0, f.written.size()), f.written) << f.name;
    }
}

TEST_F(LocaleWindow, ASingleByteLocaleRefusesAKeywordItCannotHoldAndAsksNothing) {
    UseLocale("de_DE.ISO-8859-1");
    ASSERT_EQ(base::ActiveCodePage(), 1252);
    const std::string refusal =
        "The keyword has characters that the code page of this system's locale (Windows-1252) "
        "cannot hold, so it was left out. Under a UTF-8 locale (LANG=C.UTF-8, for one) "
        "Placewatch takes every alphabet.";
    TForm1& form = Start();
    form.ComboBox2->SetText("site.example");
    CheckModeOne(form, kCoffee);
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{refusal});
    EXPECT_EQ(form.ComboBox1->Count(), 0);  // not kept in the history either

    // The letters it holds still go.
    dialogs_.ClearShown();
    server_->Enqueue(LinksPage(1, 5));
    CheckModeOne(form, QStringLiteral(u"café"));
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your URL is not found."});

    ClickTab(*form.PageControl1, 1);
    dialogs_.AnswerInput("site.example");
    Click(*form.Button10);
    dialogs_.ClearShown();
    {
        RealDialogs real(dialogs_);
        QString said;
        TypeIntoNextInputBox(kTokyo, [&said](QWidget* box) {
            said = static_cast<QMessageBox*>(box)->text();
            QTest::keyClick(box, Qt::Key_Enter);
        });
        Click(*form.Button8);
        EXPECT_EQ(said.toStdString(), std::string(refusal).replace(4, 7, "text"));
    }
    EXPECT_EQ(form.ListView2->Count(), 0);
    EXPECT_EQ(server_->Targets().size(), 1u);
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("cb1.dat")), "caf\xE9\r\n");
}

// The search settings' place, typed in a letter the code page lacks, is refused and the dialog
// stays for another.
TEST_F(LocaleWindow, ASingleByteLocaleRefusesALocationItCannotHold) {
    UseLocale("C");
    TForm1& form = Start();
    RealDialogs real(dialogs_);
    QString said;
    bool stayed = false;
    OnModal([&](QWidget* dialog) {
        auto* location = dialog->findChild<QLineEdit*>(QStringLiteral("location"));
        ASSERT_NE(location, nullptr);
        TypeText(location, QStringLiteral(u"Москва,Moscow,Russia"));
        QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        OnModal([&](QWidget* box) {
            said = static_cast<QMessageBox*>(box)->text();
            QTest::keyClick(box, Qt::Key_Enter);
        });
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY(!said.isEmpty());
        stayed = dialog->isVisible();
        location->clear();
        QTest::keyClicks(location, QStringLiteral("Berlin,Berlin,Germany"));
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    ChooseFromContextMenu(*form.ListView1, -1, {"Search settings..."});
    EXPECT_EQ(said.toStdString(),
              "The location has characters that the code page of this system's locale "
              "(Windows-1252) cannot hold, so it was left out. Under a UTF-8 locale (LANG=C.UTF-8, "
              "for one) Placewatch takes every alphabet.");
    EXPECT_TRUE(stayed);
    Exit();
    EXPECT_NE(ReadBytes(StatePath("Placewatch.ini")).find("Location=Berlin,Berlin,Germany\r\n"),
              std::string::npos);
}

// A text too long for a control is cut between two characters, never inside one.
TEST_F(LocaleWindow, ALongTextIsShownCutBeforeALetterNotInsideIt) {
    UseLocale("C.UTF-8");
    const std::string head(platform::kMaxShownChars - 1, 'a');
    const std::string keyword = head + kCoffeeUtf8;  // "к" spans the last byte shown
    EXPECT_EQ(platform::ShownText(keyword), QString::fromStdString(head) + QChar(0x2026));
    EXPECT_EQ(platform::ShownText(keyword, base::kUtf8CodePage),
              QString::fromStdString(head) + QChar(0x2026));
}

}  // namespace
