// Faults a user met in the window: pasted line breaks, keys, session end, long links, the save
// dialog, long history items, the pages' layout, the tab order and a run that ends in an
// exception. The real widgets are driven with Qt Test, the real dialogs where they are the point.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <stdexcept>

#include "base/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "base/Seams.h"
#include "support/WindowFixture.h"

using namespace testsupport;

namespace {

// Runs fn on the modal dialog the next command opens, once it is up.
void OnModal(std::function<void(QWidget*)> fn) {
    QTimer::singleShot(0, [fn = std::move(fn)] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        fn(modal);
    });
}

void Paste(QWidget* into, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(into, Qt::Key_V, Qt::ControlModifier);
}

// The real dialogs for the rest of a test.
class RealDialogs {
public:
    explicit RealDialogs(RecordingDialogs& recording) : recording_(recording) {
        platform::SetDialogProvider(nullptr);
    }
    ~RealDialogs() { platform::SetDialogProvider(&recording_); }

private:
    RecordingDialogs& recording_;
};

QLineEdit* EditOf(const platform::TControl& control) {
    return control.Widget()->findChild<QLineEdit*>();
}

}  // namespace

// ---- One-line fields ---------------------------------------------------------------------------

using OneLineFields = WindowTest;

const std::vector<std::pair<QString, std::string>> kPastedTexts = {
    {QStringLiteral("cell.example\r\n"), "cell.example"},
    {QStringLiteral("first\nsecond line"), "first"},
    {QStringLiteral("first\rsecond"), "first"},
    {QStringLiteral("\nsecond"), ""},
    {QStringLiteral("no break at all"), "no break at all"},
};

TEST_F(OneLineFields, TheHistoryBoxesAndPageCountsKeepWhatComesBeforeTheFirstLineBreak) {
    TForm1& form = Start();
    for (platform::TComboBox* box : {form.ComboBox2.get(), form.ComboBox1.get()}) {
        for (const auto& [pasted, kept] : kPastedTexts) {
            box->SetText("");
            Paste(EditOf(*box), pasted);
            EXPECT_EQ(box->Text(), kept) << pasted.toStdString();
        }
    }
    form.Edit1->SetText("");
    Paste(form.Edit1->Widget(), QStringLiteral("7\r\n"));
    EXPECT_EQ(form.UpDown1->Position(), 7);
}

TEST_F(OneLineFields, TheInputBoxesOfAddUrlAndAddKeywordDoToo) {
    TForm1& form = Start();
    RealDialogs real(dialogs_);
    auto pasteAndOk = [](const QString& text) {
        OnModal([text](QWidget* dialog) {
            QLineEdit* edit = dialog->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            Paste(edit, text);
            QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            QTest::mouseClick(ok, Qt::LeftButton);
        });
    };
    form.PageControl1->SetActivePageIndex(1);
    pasteAndOk(QStringLiteral("site.example\r\n"));
    QTest::mouseClick(form.Button10->Widget(), Qt::LeftButton);
    pasteAndOk(QStringLiteral("widgets\tblue\nsecond line"));
    QTest::mouseClick(form.Button8->Widget(), Qt::LeftButton);

    EXPECT_EQ(form.ComboBox3->Items(), std::vector<std::string>{"site.example"});
    ASSERT_EQ(form.ListView2->Count(), 1);
    EXPECT_EQ(form.ListView2->Caption(0), "widgets\tblue");
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")).find("second"), std::string::npos);
}

// ---- Keys on the site list ---------------------------------------------------------------------

using SiteListKeys = WindowTest;

const std::string kTwoSites =
    "1\r\n2\r\na.example\r\n2\r\n0\r\nb.example\r\n2\r\n1\r\nk\r\n1\r\n1\r\nd\r\n";

TEST_F(SiteListKeys, OnlyTheDeleteKeyAsksToDeleteTheSite) {
    WriteBytes(StatePath("mode2.dat"), kTwoSites);
    TForm1& form = Start();
    form.PageControl1->SetActivePageIndex(1);
    QWidget* list = form.ComboBox3->Widget();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool asks;
    };
    const std::vector<Case> cases = {
        {Qt::Key_Period, Qt::NoModifier, false},    {Qt::Key_Period, Qt::KeypadModifier, false},
        {Qt::Key_Comma, Qt::KeypadModifier, false}, {Qt::Key_Return, Qt::NoModifier, false},
        {Qt::Key_Enter, Qt::KeypadModifier, false}, {Qt::Key_Backspace, Qt::NoModifier, false},
        {Qt::Key_N, Qt::NoModifier, false},         {Qt::Key_Delete, Qt::NoModifier, true},
        {Qt::Key_Delete, Qt::KeypadModifier, true}, {Qt::Key_Delete, Qt::ShiftModifier, true},
    };
    for (const Case& c : cases) {
        dialogs_.ClearShown();
        dialogs_.AnswerConfirm(false);
        QTest::keyClick(list, c.key, c.modifiers);
        const bool asked = !dialogs_.Shown().empty() && dialogs_.Shown()[0].text == "Delete URL?";
        EXPECT_EQ(asked, c.asks) << "key " << std::hex << c.key << " modifiers "
                                 << c.modifiers.toInt();
    }
    EXPECT_EQ(form.ComboBox3->Count(), 2);
}

TEST_F(SiteListKeys, TypingASiteNameAndEnterKeepsEverySite) {
    WriteBytes(StatePath("mode2.dat"), kTwoSites);
    TForm1& form = Start();
    form.PageControl1->SetActivePageIndex(1);
    QTest::keyClicks(form.ComboBox3->Widget(), QStringLiteral("b.example"));
    QTest::keyClick(form.ComboBox3->Widget(), Qt::Key_Return);
    EXPECT_TRUE(dialogs_.Shown().empty());
    EXPECT_EQ(form.ComboBox3->Items(), (std::vector<std::string>{"a.example", "b.example"}));

    QTest::keyClick(form.ComboBox3->Widget(), Qt::Key_Delete);  // confirmed by default
    EXPECT_EQ(form.ComboBox3->Count(), 1);
}

// ---- The end of the session --------------------------------------------------------------------

using SessionEnd = WindowTest;

namespace {

// Handles events until the window has closed, or gives up after a while.
bool WaitUntilClosed(TForm1& form) {
    for (int i = 0; i < 200 && form.IsShown(); ++i) {
        QTimer::singleShot(10, [] {});
        platform::Application->HandleMessage();
    }
    return !form.IsShown();
}

}  // namespace

TEST_F(SessionEnd, EachEndSignalClosesTheWindowAndTheExitSaves) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        platform::CloseOnSessionEnd sessionEnd;
        TForm1& form = Start();
        sessionEnd.Watch(&form);
        form.Memo1->SetText("notes of signal " + std::to_string(sig));
        ASSERT_EQ(::raise(sig), 0);
        EXPECT_TRUE(WaitUntilClosed(form)) << sig;
        sessionEnd.Watch(nullptr);
        Exit();
        EXPECT_EQ(ReadBytes(StatePath("log.dat")), "notes of signal " + std::to_string(sig));
    }
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);  // the watch gave the signals back
}

// Nobody waits for the rest of the run at the session's end: it stops as "Stop Search" stops it
// (the page on its way still arrives), then the window closes and the exit saves.
TEST_F(SessionEnd, ASignalDuringARunStopsItAndTheExitSaves) {
    platform::CloseOnSessionEnd sessionEnd;
    TForm1& form = Start();
    sessionEnd.Watch(&form);
    bool shownAfterSignal = false;
    server_->Enqueue(Delayed(WithHook(LinksPage(1, 10),
                                      [&] {
                                          ::kill(::getpid(), SIGTERM);
                                          OnUi([&] { shownAfterSignal = form.IsShown(); });
                                      }),
                             100));
    server_->SetDefault(LinksPage(11, 10));
    form.ComboBox2->SetText("site15.example");
    form.Memo1->SetText("kept");
    QTest::mouseClick(form.Button1->Widget(), Qt::LeftButton);
    EXPECT_TRUE(WaitUntilClosed(form));
    EXPECT_TRUE(shownAfterSignal);
    EXPECT_EQ(server_->RequestCount(), 1u);    // no page after the signal
    EXPECT_TRUE(dialogs_.Messages().empty());  // its closing message did not wait
    sessionEnd.Watch(nullptr);
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("log.dat")), "kept");
    EXPECT_EQ(ReadBytes(StatePath("cb2.dat")), "site15.example\r\n");
}

TEST_F(SessionEnd, ASignalBeforeAnyWindowIsWatchedClosesTheFirstOneOnceShown) {
    platform::CloseOnSessionEnd sessionEnd;
    ASSERT_EQ(::raise(SIGTERM), 0);
    platform::Application->ProcessMessages();  // the process lives on: only a request is noted
    TForm1& form = Start();
    sessionEnd.Watch(&form);
    EXPECT_TRUE(WaitUntilClosed(form));
    sessionEnd.Watch(nullptr);
}

// ---- Long links --------------------------------------------------------------------------------

using LongLinks = WindowTest;

TEST_F(LongLinks, TheListDrawsATenMebibyteLinkElidedAndKeepsItWhole) {
    TForm1& form = Start();
    const std::string link = "http://long.example/" + std::string(10 << 20, 'x');
    form.ListView1->AddRow("1", {link});
    auto* view = static_cast<QTreeView*>(form.ListView1->Widget());
    const QString shown = view->model()->data(view->model()->index(0, 1)).toString();
    EXPECT_LT(shown.size(), 8192);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("http://long.example/xxx")));
    EXPECT_EQ(form.ListView1->SubItem(0, 0), link);

    const QRect row = view->visualRect(view->model()->index(0, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_TRUE(opened_[0] == link);

    dialogs_.AnswerSave(StatePath("long.csv"));
    form.File1Click();
    EXPECT_TRUE(ReadBytes(StatePath("long.csv")) == "\"1\",\"" + link + "\"\r\n");
}

TEST_F(LongLinks, MessageBoxesDrawLongRunsElidedAndTextAsPlainText) {
    Start();
    RealDialogs real(dialogs_);
    const std::string path = "/tmp/" + std::string(10 << 20, 'y');
    const std::vector<std::string> texts = {"Cannot open file " + path,
                                            "Cannot open file <b>x</b>"};
    for (const std::string& text : texts) {
        QString shownText;
        int width = 0;
        Qt::TextFormat format = Qt::AutoText;
        OnModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            shownText = box->text();
            format = box->textFormat();
            width = box->width();
            box->button(QMessageBox::Ok)->click();
        });
        platform::ShowErrorBox(text);
        EXPECT_TRUE(shownText.startsWith(QStringLiteral("Cannot open file ")));
        EXPECT_LT(shownText.size(), 8192);
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_LE(width, QGuiApplication::primaryScreen()->availableGeometry().width());
    }
}

// ---- The save dialog ---------------------------------------------------------------------------

using SaveDialogFiles = WindowTest;

TEST_F(SaveDialogFiles, DrawingAnEntryNeverOpensTheFile) {
    TForm1& form = Start();
    RealDialogs real(dialogs_);
    // Content that a type guess by content would read as another kind of file.
    const std::string file = StatePath("looks.csv");
    WriteBytes(file, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN | IN_ACCESS), 0);
    bool nativeAvoided = false;
    OnModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        nativeAvoided = dialog->testOption(QFileDialog::DontUseNativeDialog);
        QAbstractFileIconProvider* icons = dialog->iconProvider();
        ASSERT_NE(icons, nullptr);
        const QFileInfo info(QString::fromStdString(file));
        EXPECT_FALSE(icons->icon(info).isNull());
        EXPECT_EQ(icons->type(info), QStringLiteral("CSV File"));
        EXPECT_EQ(icons->type(QFileInfo(QString::fromStdString(folder_))),
                  QStringLiteral("Folder"));
        dialog->reject();
    });
    form.File1Click();
    EXPECT_TRUE(nativeAvoided);
    char events[4096];
    EXPECT_LE(::read(watch, events, sizeof events), 0) << "the file was opened to draw it";
    ::close(watch);
}

// The name chosen reaches open() as the file system's bytes, whatever the code page.
TEST_F(SaveDialogFiles, ANameOutsideAsciiIsCreatedAsChosen) {
    TForm1& form = Start();
    RealDialogs real(dialogs_);
    for (int codePage : {1252, 1251}) {
        SCOPED_TRACE(codePage);
        platform::SetActiveCodePage(codePage);
        // Latin, Cyrillic and Greek letters: no code page holds them all.
        const std::string name = "r\xC3\xA9sum\xC3\xA9-\xD0\xBE\xD1\x82-\xCE\xB4.csv";
        OnModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->setDirectory(QString::fromUtf8(folder_));
            dialog->selectFile(QString::fromUtf8(StatePath(name)));
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
        });
        form.File1Click();
        struct stat st {};
        EXPECT_EQ(::stat(StatePath(name).c_str(), &st), 0);
        EXPECT_TRUE(dialogs_.Errors().empty());
        ::unlink(StatePath(name).c_str());
    }
    platform::SetActiveCodePage(1252);
}

// ---- Long history items ------------------------------------------------------------------------

using LongHistory = WindowTest;

TEST_F(LongHistory, AnItemLongerThanTheEditFieldsDefaultLimitIsHeldWhole) {
    const std::string item(40000, 'k');
    WriteBytes(StatePath("cb1.dat"), item + "\r\nshort\r\n");
    TForm1& form = Start();
    EXPECT_EQ(form.ComboBox1->Text().size(), item.size());
    form.ComboBox1->SetItemIndex(1);
    form.ComboBox1->SetItemIndex(0);
    EXPECT_EQ(form.ComboBox1->Text().size(), item.size());
    QTest::keyClick(EditOf(*form.ComboBox1), Qt::Key_End);
    QTest::keyClicks(EditOf(*form.ComboBox1), QStringLiteral("!"));
    EXPECT_EQ(form.ComboBox1->Text(), item + "!");
}

// ---- Layout at the design size -----------------------------------------------------------------

using DesignLayout = WindowTest;

TEST_F(DesignLayout, EveryPlaceOnBothPagesIsExactAtTheDesignSize) {
    TForm1& form = Start();
    form.SetClientSize(457, 344);
    platform::Application->ProcessMessages();
    ASSERT_EQ(form.ClientWidth(), 457);
    ASSERT_EQ(form.ClientHeight(), 344);
    struct Place {
        const char* name;
        const platform::TControl* control;
        int left, top, width, height;  // width -1: only the place is checked
    };
    const std::vector<Place> mode1 = {
        {"Label1", form.Label1.get(), 16, 20, -1, -1},
        {"ComboBox2", form.ComboBox2.get(), 80, 16, 225, 21},
        {"ComboBox1", form.ComboBox1.get(), 80, 48, 225, 21},
        {"Edit1", form.Edit1.get(), 80, 80, 33, 21},
        {"UpDown1", form.UpDown1.get(), 113, 80, 15, 21},
        {"Label5", form.Label5.get(), 136, 84, -1, -1},
        {"Button1", form.Button1.get(), 200, 79, 105, 23},
        {"Button13", form.Button13.get(), 200, 79, 105, 23},
        {"ProgressBar1", form.ProgressBar1.get(), 80, 112, 225, 9},
        {"ListView1", form.ListView1.get(), 8, 128, 297, 73},
        {"Label4", form.Label4.get(), 8, 208, -1, -1},
        {"Memo1", form.Memo1.get(), 8, 224, 297, 81},
    };
    const std::vector<Place> mode2 = {
        {"ComboBox3", form.ComboBox3.get(), 80, 16, 137, 21},
        {"Button10", form.Button10.get(), 230, 15, 75, 23},
        {"Edit2", form.Edit2.get(), 80, 48, 33, 21},
        {"Button7", form.Button7.get(), 200, 47, 105, 23},
        {"Button12", form.Button12.get(), 200, 47, 105, 23},
        {"ProgressBar2", form.ProgressBar2.get(), 8, 84, 297, 9},
        {"ListView2", form.ListView2.get(), 8, 104, 297, 169},
        {"Button8", form.Button8.get(), 16, 284, 89, 23},
        {"Button9", form.Button9.get(), 112, 284, 57, 23},
        {"Button11", form.Button11.get(), 176, 284, 57, 23},
    };
    auto check = [](const std::vector<Place>& places) {
        for (const Place& p : places) {
            EXPECT_EQ(p.control->Left(), p.left) << p.name;
            EXPECT_EQ(p.control->Top(), p.top) << p.name;
            if (p.width < 0) continue;
            EXPECT_EQ(p.control->Width(), p.width) << p.name;
            EXPECT_EQ(p.control->Height(), p.height) << p.name;
        }
    };
    check(mode1);
    QTabBar* tabs = form.PageControl1->Widget()->findChild<QTabBar*>();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    platform::Application->ProcessMessages();
    ASSERT_EQ(form.PageControl1->ActivePageIndex(), 1);
    check(mode2);
}

// ---- Tab order ---------------------------------------------------------------------------------

using TabOrder = WindowTest;

TEST_F(TabOrder, TheTabStripComesFirstThenThePageThenTheButtons) {
    TForm1& form = Start();
    QWidget* window = form.Widget();
    QTabBar* strip = form.PageControl1->Widget()->findChild<QTabBar*>();
    auto focusIs = [&](const QWidget* widget) { return window->focusWidget() == widget; };
    auto press = [&](Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab, modifiers);
    };
    for (int page : {0, 1}) {
        form.PageControl1->SetActivePageIndex(page);
        platform::Application->ProcessMessages();
        using Stop = std::pair<const char*, const platform::TControl*>;
        const std::vector<Stop> pageOrder =
            page == 0 ? std::vector<Stop>{{"ComboBox2", form.ComboBox2.get()},
                                          {"ComboBox1", form.ComboBox1.get()},
                                          {"Edit1", form.Edit1.get()},
                                          {"Button1", form.Button1.get()},
                                          {"ListView1", form.ListView1.get()},
                                          {"Memo1", form.Memo1.get()}}
                      : std::vector<Stop>{
                            {"ComboBox3", form.ComboBox3.get()}, {"Button10", form.Button10.get()},
                            {"Edit2", form.Edit2.get()},         {"Button7", form.Button7.get()},
                            {"ListView2", form.ListView2.get()}, {"Button8", form.Button8.get()},
                            {"Button9", form.Button9.get()},     {"Button11", form.Button11.get()}};
        form.Button2->SetFocus();
        press();
        EXPECT_TRUE(focusIs(strip)) << "page " << page;
        for (const auto& [name, control] : pageOrder) {
            press();
            EXPECT_TRUE(control->Focused()) << "page " << page << " " << name;
        }
        for (const platform::TButton* button :
             {form.Button6.get(), form.Button5.get(), form.Button4.get(), form.Button3.get(),
              form.Button2.get()}) {
            press();
            EXPECT_TRUE(button->Focused()) << "page " << page << " " << button->Caption();
        }
        pageOrder.front().second->Widget()->setFocus();
        press(Qt::ShiftModifier);
        EXPECT_TRUE(focusIs(strip)) << "page " << page;
    }
}

// ---- A run that ends in an exception -----------------------------------------------------------

using RunEnd = WindowTest;

TEST_F(RunEnd, AnExceptionDuringARunLeavesTheWindowAsBetweenRuns) {
    WriteBytes(StatePath("mode2.dat"), "1\r\n1\r\nsite.example\r\n2\r\n1\r\nk\r\n\r\n\r\n\r\n");
    TForm1& form = Start();
    server_->SetDefault(LinksPage(1, 3));
    dialogs_.OnMessage = [](const std::string& text) {
        if (text.rfind("Process finished.", 0) == 0) throw std::runtime_error("broken box");
    };
    QTabBar* strip = form.PageControl1->Widget()->findChild<QTabBar*>();
    struct Case {
        int page;
        platform::TButton* search;
        platform::TButton* stop;
    };
    for (const Case& c : {Case{0, form.Button1.get(), form.Button13.get()},
                          Case{1, form.Button7.get(), form.Button12.get()}}) {
        form.PageControl1->SetActivePageIndex(c.page);
        dialogs_.ClearShown();
        QTest::mouseClick(c.search->Widget(), Qt::LeftButton);
        EXPECT_EQ(dialogs_.Errors(), std::vector<std::string>{"broken box."}) << c.page;
        EXPECT_FALSE(SearchActive);
        for (const platform::TButton* b : {form.Button1.get(), form.Button7.get()})
            EXPECT_TRUE(b->Visible()) << c.page << " " << b->Caption();
        for (const platform::TButton* b : {form.Button13.get(), form.Button12.get()})
            EXPECT_FALSE(b->Visible()) << c.page << " " << b->Caption();
        for (const platform::TControl* site : std::initializer_list<const platform::TControl*>{
                 form.ComboBox3.get(), form.Button10.get(), form.Button8.get(), form.Button9.get(),
                 form.Button11.get()})
            EXPECT_TRUE(site->Enabled()) << c.page;
        EXPECT_EQ(form.ProgressBar1->Position(), 0);
        EXPECT_EQ(form.ProgressBar2->Position(), 0);
        const int other = 1 - c.page;
        QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(other).center());
        EXPECT_EQ(form.PageControl1->ActivePageIndex(), other) << "the tabs stayed locked";
    }
}

TEST_F(DesignLayout, ThePageNotInViewFollowsAResizeToo) {
    TForm1& form = Start();
    form.SetClientSize(457, 344);
    platform::Application->ProcessMessages();
    form.SetClientSize(457 + 100, 344 + 50);
    platform::Application->ProcessMessages();
    QTabBar* tabs = form.PageControl1->Widget()->findChild<QTabBar*>();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    platform::Application->ProcessMessages();
    EXPECT_EQ(form.ListView2->Width(), 297 + 100);
    EXPECT_EQ(form.ListView2->Height(), 169 + 50);
    EXPECT_EQ(form.Button10->Left(), 230 + 100);
    EXPECT_EQ(form.Button8->Top(), 284 + 50);
    EXPECT_EQ(form.ComboBox3->Left(), 80);
}

// Every visible control against every visible sibling, on the window and on both pages.
static std::vector<std::string> CoveredControls(QWidget* parent) {
    std::vector<std::string> covered;
    const auto kids = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i < kids.size(); ++i) {
        if (!kids[i]->isVisible()) continue;
        for (qsizetype j = i + 1; j < kids.size(); ++j)
            if (kids[j]->isVisible() && kids[i]->geometry().intersects(kids[j]->geometry()))
                covered.push_back(std::string(kids[i]->metaObject()->className()) + " and " +
                                  kids[j]->metaObject()->className() + " at " +
                                  std::to_string(kids[j]->x()) + "," +
                                  std::to_string(kids[j]->y()));
        for (std::string& c : CoveredControls(kids[i])) covered.push_back(std::move(c));
    }
    return covered;
}

TEST_F(DesignLayout, AtTheSmallestSizeNoControlCoversAnother) {
    TForm1& form = Start();
    // As small as the user can drag it.
    form.SetClientSize(1, 1);
    platform::Application->ProcessMessages();
    ASSERT_EQ(form.ClientWidth(), form.MinWidth());
    ASSERT_EQ(form.ClientHeight(), form.MinHeight());
    for (int page : {0, 1}) {
        QTabBar* tabs = form.PageControl1->Widget()->findChild<QTabBar*>();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
        platform::Application->ProcessMessages();
        ASSERT_EQ(form.PageControl1->ActivePageIndex(), page);
        EXPECT_EQ(CoveredControls(form.Widget()), std::vector<std::string>{}) << "page " << page;
    }
}
