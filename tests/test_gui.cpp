// The window through its real widgets: the mouse and the keys reach the handlers only through the
// Qt signals, event filters and pop-up menus the program wires, as they do for a person; pasted
// line breaks in one-line fields, and the tab order.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QWidget>
#include <regex>

#include "platform/Forms.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"

using namespace testsupport;

namespace {

// Row order is kept. The site tests give each site a keyword of its own, so this list tells which
// site is being shown.
std::vector<std::string> Keywords(const platform::TListView& list) {
    std::vector<std::string> out;
    for (int row = 0; row < list.Count(); ++row) out.push_back(list.Caption(row));
    return out;
}

}  // namespace

using Gui = WindowTest;

TEST_F(Gui, ModeOneSearchAndStopButtons) {
    TForm1& form = Start();
    // Filled in the middle of the run and checked after it, when both buttons have changed back.
    std::vector<bool> duringRun;
    server_->Enqueue(
        Delayed(WithHook(LinksPage(1, 10),
                         [&] {
                             // The hook runs while the search waits for its reply. OnUi carries
                             // the work to the window's side, where widgets may be touched, so the
                             // stop click lands inside the run.
                             OnUi([&] {
                                 duringRun = {form.Button1->Visible(), form.Button13->Visible()};
                                 Click(*form.Button13);
                             });
                         }),
                100));
    // Queued now but not used by the first search, which is stopped before its second request. The
    // second search takes it as its first page.
    server_->Enqueue(LinksPage(11, 10));
    form.ComboBox2->SetText("absent.example");
    form.ComboBox1->SetText("k");
    // The click returns once the run is over, which is why the results can be checked straight
    // after it.
    Click(*form.Button1);

    EXPECT_EQ(duringRun, (std::vector<bool>{false, true}));
    // Stopped after the first of ten pages.
    EXPECT_EQ(server_->RequestCount(), 1u);
    EXPECT_EQ(form.ListView1->Count(), 10);
    // A stopped search in this mode still reports that nothing was found; the second mode's
    // stopped run, tested below, shows no message.
    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your URL is not found."});
    EXPECT_TRUE(form.Button1->Visible());
    EXPECT_FALSE(form.Button13->Visible());

    // The page left in the queue starts at site11, so site12 is the second link of a search that
    // counts from its start again: position 2.
    form.ComboBox2->SetText("site12.example");
    Click(*form.Button1);
    EXPECT_EQ(dialogs_.Messages().back(), "Process finished. Your position is 2.");
}

TEST_F(Gui, ModeTwoSearchAndStopButtons) {
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    // The answer has to be waiting before the click, since the input box opens and closes within
    // it.
    dialogs_.AnswerInput("tracked.example");
    Click(*form.Button10);
    for (const char* k : {"a", "b"}) {
        dialogs_.AnswerInput(k);
        Click(*form.Button8);
    }
    // As in the first mode, the pair is noted during the run: the start button hidden, the stop
    // button shown in its place.
    std::vector<bool> duringRun;
    server_->Enqueue(
        Delayed(WithHook(Page(ResultPage({"http://tracked.example/"})),
                         [&] {
                             OnUi([&] {
                                 duringRun = {form.Button7->Visible(), form.Button12->Visible()};
                                 Click(*form.Button12);
                             });
                         }),
                100));
    Click(*form.Button7);

    EXPECT_EQ(duringRun, (std::vector<bool>{false, true}));
    EXPECT_EQ(server_->RequestCount(), 1u);  // "b" was never checked
    EXPECT_TRUE(dialogs_.Messages().empty());
    // The keyword whose reply was on its way when the stop came keeps its result; the one after it
    // stays blank.
    EXPECT_EQ(form.ListView2->SubItem(0, 0), "1");
    EXPECT_EQ(form.ListView2->SubItem(1, 0), "");
    EXPECT_TRUE(form.Button7->Visible());
    EXPECT_FALSE(form.Button12->Visible());

    // A default reply serves any number of requests, so both keywords are checked this time. The
    // tracked site is second on the page, hence "2".
    server_->SetDefault(Page(ResultPage({"http://x.example/", "http://tracked.example/"})));
    Click(*form.Button7);
    EXPECT_EQ(dialogs_.Messages(), std::vector<std::string>{"Process finished."});
    EXPECT_EQ(form.ListView2->SubItem(1, 0), "2");
}

TEST_F(Gui, TheTabsChangeByMouseAndKeyboardButNotDuringARun) {
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    EXPECT_EQ(form.PageControl1->ActivePageIndex(), 1);
    EXPECT_TRUE(form.ComboBox3->Widget()->isVisible());
    EXPECT_FALSE(form.ComboBox2->Widget()->isVisible());
    // From the second page Ctrl+Tab goes round to the first.
    PressKey(*form.PageControl1, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(form.PageControl1->ActivePageIndex(), 0);

    // One entry for each attempt: by mouse, by keyboard, and by mouse after the stop click. Page 0
    // in all three means that each was refused.
    std::vector<int> seen;
    server_->Enqueue(Delayed(WithHook(LinksPage(1, 10),
                                      [&] {
                                          OnUi([&] {
                                              ClickTab(*form.PageControl1, 1);
                                              seen.push_back(form.PageControl1->ActivePageIndex());
                                              PressKey(*form.PageControl1, Qt::Key_Tab,
                                                       Qt::ControlModifier);
                                              seen.push_back(form.PageControl1->ActivePageIndex());
                                              Click(*form.Button13);
                                              // Stopped, but the run has not returned yet.
                                              ClickTab(*form.PageControl1, 1);
                                              seen.push_back(form.PageControl1->ActivePageIndex());
                                          });
                                      }),
                             100));
    form.ComboBox2->SetText("absent.example");
    Click(*form.Button1);
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(form.ComboBox2->Widget()->isVisible());
    // The lock ends with the run: the same click that was refused above works now.
    ClickTab(*form.PageControl1, 1);
    EXPECT_EQ(form.PageControl1->ActivePageIndex(), 1);
}

// Adding a site puts it at the head of the list and selects it, so the order a, b, c ends as c, b,
// a. The keyword added right after goes to that site. Each test here starts with c chosen, at
// index 0.
class GuiSites : public WindowTest {
protected:
    // Mode 2 shown, with sites c, b, a listed in that order, each with a keyword of its own name.
    TForm1& StartWithSites() {
        TForm1& form = Start();
        ClickTab(*form.PageControl1, 1);
        for (const char* site : {"a", "b", "c"}) {
            dialogs_.AnswerInput(std::string(site) + ".example");
            Click(*form.Button10);
            dialogs_.AnswerInput(std::string("kw-") + site);
            Click(*form.Button8);
        }
        // The input boxes of the setup would otherwise count in the checks on what a test itself
        // has shown.
        dialogs_.ClearShown();
        return form;
    }
};

TEST_F(GuiSites, TheSiteListIsPickedByMouseAndByKeyboard) {
    TForm1& form = StartWithSites();
    ASSERT_EQ(form.ComboBox3->Items(),
              (std::vector<std::string>{"c.example", "b.example", "a.example"}));
    EXPECT_EQ(Keywords(*form.ListView2), std::vector<std::string>{"kw-c"});

    PickWithMouse(*form.ComboBox3, 2);
    EXPECT_EQ(form.ComboBox3->ItemIndex(), 2);
    EXPECT_EQ(Keywords(*form.ListView2), std::vector<std::string>{"kw-a"});

    // With the list closed a key moves the choice at once, and the keywords have to follow each
    // step, not only a pick by mouse.
    PressKey(*form.ComboBox3, Qt::Key_Up);
    EXPECT_EQ(form.ComboBox3->ItemIndex(), 1);
    EXPECT_EQ(Keywords(*form.ListView2), std::vector<std::string>{"kw-b"});
    PressKey(*form.ComboBox3, Qt::Key_Home);
    EXPECT_EQ(Keywords(*form.ListView2), std::vector<std::string>{"kw-c"});

    // Moving through the open list without choosing changes nothing.
    HighlightAndEscape(*form.ComboBox3);
    EXPECT_EQ(form.ComboBox3->ItemIndex(), 0);
    EXPECT_EQ(Keywords(*form.ListView2), std::vector<std::string>{"kw-c"});
    EXPECT_TRUE(dialogs_.Shown().empty());
}

TEST_F(GuiSites, TheDeleteKeyDeletesTheSiteAfterAskingAndOtherKeysDoNot) {
    TForm1& form = StartWithSites();
    dialogs_.AnswerConfirm(false);
    PressKey(*form.ComboBox3, Qt::Key_Delete);
    ASSERT_EQ(dialogs_.Shown().size(), 1u);
    EXPECT_EQ(dialogs_.Shown()[0].caption, "Warning");
    EXPECT_EQ(dialogs_.Shown()[0].text, "Delete URL?");
    EXPECT_EQ(form.ComboBox3->Count(), 3);

    PressKey(*form.ComboBox3, Qt::Key_Delete);
    EXPECT_EQ(form.ComboBox3->Items(), (std::vector<std::string>{"b.example", "a.example"}));
    // The site below moves up into the freed place and becomes the chosen one, and its keywords
    // replace those of the deleted site.
    EXPECT_EQ(form.ComboBox3->ItemIndex(), 0);
    EXPECT_EQ(Keywords(*form.ListView2), std::vector<std::string>{"kw-b"});

    // The keypad's Delete arrives with a modifier set, which must not make it a different key.
    PressKey(*form.ComboBox3, Qt::Key_Delete, Qt::KeypadModifier);
    EXPECT_EQ(form.ComboBox3->Items(), std::vector<std::string>{"a.example"});
}

TEST_F(GuiSites, KeysThatShareANumberWithDeleteDoNotDelete) {
    TForm1& form = StartWithSites();
    // Qt numbers "." as 46, the number the desktop gives the Delete key.
    PressKey(*form.ComboBox3, Qt::Key_Period);
    PressKey(*form.ComboBox3, Qt::Key_Period, Qt::KeypadModifier);
    for (Qt::Key key : {Qt::Key_A, Qt::Key_Backspace, Qt::Key_Insert, Qt::Key_Space})
        PressKey(*form.ComboBox3, key);
    // No question may even be asked; a count of three alone could also mean that a question was
    // answered with no.
    EXPECT_TRUE(dialogs_.Shown().empty());
    EXPECT_EQ(form.ComboBox3->Count(), 3);
}

TEST_F(GuiSites, SiteCommandsAndTheDeleteKeyAreRefusedDuringARun) {
    TForm1& form = StartWithSites();
    // Starts at a value the run cannot leave by itself, so the 0 expected below also proves that
    // the hook was reached.
    std::size_t shownDuringRun = 99;
    server_->Enqueue(Delayed(WithHook(Page(ResultPage({"http://c.example/"})),
                                      [&] {
                                          OnUi([&] {
                                              // No answers are queued for these. A command that
                                              // got through would open a dialog and raise the
                                              // number noted below.
                                              PressKey(*form.ComboBox3, Qt::Key_Delete);
                                              Click(*form.Button10);
                                              Click(*form.Button11);
                                              shownDuringRun = dialogs_.Shown().size();
                                          });
                                      }),
                             100));
    Click(*form.Button7);
    EXPECT_EQ(shownDuringRun, 0u);
    EXPECT_EQ(form.ComboBox3->Count(), 3);
    EXPECT_EQ(Keywords(*form.ListView2), std::vector<std::string>{"kw-c"});
}

TEST_F(Gui, BothPopupMenusHoldTheirEntries) {
    TForm1& form = Start();
    const std::vector<MenuEntry> export_ = {{"Clipboard", {}}, {"File...", {}}};
    EXPECT_EQ(ChooseFromContextMenu(*form.ListView1, -1, {}),
              (std::vector<MenuEntry>{{"Visit URL", {}},
                                      {"Export", export_},
                                      {"History...", {}},
                                      {"Search settings...", {}}}));
    ClickTab(*form.PageControl1, 1);
    EXPECT_EQ(ChooseFromContextMenu(*form.ListView2, -1, {}),
              (std::vector<MenuEntry>{{"Export", export_},
                                      {"History...", {}},
                                      {"Search settings...", {}},
                                      {"Add keywords...", {}},
                                      {"Schedule daily checks...", {}}}));
    EXPECT_EQ(ChooseFromContextMenu(*form.ComboBox3, {}),
              (std::vector<MenuEntry>{{"Delete site...", {}}}));
    EXPECT_TRUE(dialogs_.Shown().empty());
}

TEST_F(Gui, EveryEntryOfTheFirstMenuRunsItsCommand) {
    TForm1& form = Start();
    form.ListView1->AddRow("1", {"http://a.example/"});
    // The quotes in this address are there for the exports: each format has to treat them in its
    // own way.
    form.ListView1->AddRow("2", {"http://b.example/\"x\""});

    ChooseFromContextMenu(*form.ListView1, 1, {"Visit URL"});
    // The row under the mouse decides which address is opened, and it arrives unchanged, quotes
    // and all.
    EXPECT_EQ(opened_, std::vector<std::string>{"http://b.example/\"x\""});

    ChooseFromContextMenu(*form.ListView1, 0, {"Export", "Clipboard"});
    // The clipboard gets the whole list, not the clicked row: tabs between the columns, CRLF after
    // each row, quotes left as they are.
    EXPECT_EQ(ClipboardText(), "1\thttp://a.example/\r\n2\thttp://b.example/\"x\"\r\n");

    const std::string path = StatePath("one.csv");
    dialogs_.AnswerSave(path);
    ChooseFromContextMenu(*form.ListView1, 0, {"Export", "File..."});
    // In the file each field is quoted and a quote inside one is doubled, so "x" at the end of the
    // address becomes ""x"" before the closing quote.
    EXPECT_EQ(ReadBytes(path),
              "\"1\",\"http://a.example/\"\r\n\"2\",\"http://b.example/\"\"x\"\"\"\r\n");
    // Still the one address from the first command: the exports open nothing.
    EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(Gui, EveryEntryOfTheSecondMenuRunsItsCommand) {
    TForm1& form = Start();
    ClickTab(*form.PageControl1, 1);
    dialogs_.AnswerInput("s.example");
    Click(*form.Button10);
    dialogs_.AnswerInput("kw");
    Click(*form.Button8);

    ChooseFromContextMenu(*form.ListView2, 0, {"Export", "Clipboard"});
    // A keyword not yet checked has three empty columns after it. They are exported all the same,
    // as three tabs here and three pairs of quotes in the file, so rows keep their width.
    EXPECT_EQ(ClipboardText(), "kw\t\t\t\r\n");

    const std::string path = StatePath("two.csv");
    dialogs_.AnswerSave(path);
    ChooseFromContextMenu(*form.ListView2, -1, {"Export", "File..."});
    EXPECT_EQ(ReadBytes(path), "\"kw\",\"\",\"\",\"\"\r\n");
}

TEST_F(Gui, TheLinkButtonsOpenTheirTargets) {
    TForm1& form = Start();
    // Held as plain controls so that the label is clicked in the same way as the buttons. The
    // order matters, as the targets below are compared in it; the first button and the label share
    // one target.
    const std::vector<const platform::TControl*> links = {form.Button6.get(), form.Button5.get(),
                                                          form.Button4.get(), form.Button3.get(),
                                                          form.Label8.get()};
    for (const platform::TControl* c : links) Click(*c);
    EXPECT_EQ(opened_,
              (std::vector<std::string>{
                  "https://placewatch.example/",
                  "mailto:support@placewatch.example?subject=Placewatch", "https://www.google.com/",
                  "https://placewatch.example/help/", "https://placewatch.example/"}));
    EXPECT_EQ(form.Label8->Caption(), "placewatch.example");
    EXPECT_TRUE(dialogs_.Shown().empty());
}

TEST_F(Gui, TheSpinnersAreTypedIntoAndStepped) {
    TForm1& form = Start();
    struct Spinner {
        platform::TEdit* edit;
        platform::TUpDown* spinner;
        int page;
    };
    // Both modes' counters must keep to the same range, 1 to 100.
    for (const Spinner& s : {Spinner{form.Edit1.get(), form.UpDown1.get(), 0},
                             Spinner{form.Edit2.get(), form.UpDown2.get(), 1}}) {
        // The page has to be in front before its fields can take the mouse and the keys.
        ClickTab(*form.PageControl1, s.page);
        // Too large a number is brought down to the limit, not refused or cut to fewer digits: 250
        // becomes 100.
        TypeInto(*s.edit, "250");
        EXPECT_EQ(s.edit->Text(), "100");
        StepSpinner(*s.spinner, true);  // no wrap-around past the top
        EXPECT_EQ(s.edit->Text(), "100");
        StepSpinner(*s.spinner, false);
        EXPECT_EQ(s.edit->Text(), "99");
        PressKey(*s.edit, Qt::Key_Up);
        EXPECT_EQ(s.edit->Text(), "100");

        TypeInto(*s.edit, "0");
        EXPECT_EQ(s.edit->Text(), "1");
        StepSpinner(*s.spinner, false);
        EXPECT_EQ(s.edit->Text(), "1");
        // From 1, one step by key and one by the spinner make 3, so both ways work on the same
        // position. It is also the value that comes back after the bad text below.
        PressKey(*s.edit, Qt::Key_Up);
        StepSpinner(*s.spinner, true);
        EXPECT_EQ(s.spinner->Position(), 3);
        // A text that is no number gives back the last position.
        TypeInto(*s.edit, "x");
        EXPECT_EQ(s.edit->Text(), "3");
    }
}

TEST_F(Gui, TheSteppedPageCountIsTheOneSearched) {
    TForm1& form = Start();
    // Typed 1 and stepped once, so two pages are asked for. The site searched is on neither, which
    // keeps the search from ending early, and the server must see two requests.
    TypeInto(*form.Edit1, "1");
    StepSpinner(*form.UpDown1, true);
    server_->SetDefault(LinksPage(1, 10));
    form.ComboBox2->SetText("absent.example");
    Click(*form.Button1);
    EXPECT_EQ(server_->RequestCount(), 2u);
}

// ---- One-line fields ---------------------------------------------------------------------------

using OneLineFields = WindowTest;

// Each pair holds what is pasted and what the field must keep. The text is cut at the first break,
// not joined up: a break at the very start leaves nothing, and one at the end is merely dropped.
// The last pair shows that ordinary spaces are left alone.
const std::vector<std::pair<QString, std::string>> kPastedTexts = {
    {QStringLiteral("cell.example\r\n"), "cell.example"},
    {QStringLiteral("first\nsecond line"), "first"},
    {QStringLiteral("first\rsecond"), "first"},
    {QStringLiteral("\nsecond"), ""},
    // A word processor's line and paragraph separators break a line too.
    {QStringLiteral("first") + QChar(0x2028) + QStringLiteral("second"), "first"},
    {QStringLiteral("first") + QChar(0x2029) + QStringLiteral("second"), "first"},
    {QStringLiteral("no break at all"), "no break at all"},
};

TEST_F(OneLineFields, TheHistoryBoxesAndPageCountsKeepWhatComesBeforeTheFirstLineBreak) {
    TForm1& form = Start();
    for (platform::TComboBox* box : {form.ComboBox2.get(), form.ComboBox1.get()}) {
        for (const auto& [pasted, kept] : kPastedTexts) {
            // Emptied each time, as a paste adds to what the field already holds.
            box->SetText("");
            Paste(EditOf(*box), pasted);
            EXPECT_EQ(box->Text(), kept) << pasted.toStdString();
        }
    }
    form.Edit1->SetText("");
    Paste(form.Edit1->Widget(), QStringLiteral("7\r\n"));
    // The spinner can follow only a text that is a number, so this also shows that nothing of the
    // line break is left in the field.
    EXPECT_EQ(form.UpDown1->Position(), 7);
}

TEST_F(OneLineFields, TheInputBoxesOfAddUrlAndAddKeywordDoToo) {
    TForm1& form = Start();
    RealDialogs real(dialogs_);
    // Must be called before the click that opens the box: that click does not return until the box
    // is closed, and the work set here runs in the meantime. The text is captured by value because
    // it is used after this lambda has returned.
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
    // A tab inside a keyword is kept; only the line break ends it.
    pasteAndOk(QStringLiteral("widgets\tblue\nsecond line"));
    QTest::mouseClick(form.Button8->Widget(), Qt::LeftButton);

    EXPECT_EQ(form.ComboBox3->Items(), std::vector<std::string>{"site.example"});
    ASSERT_EQ(form.ListView2->Count(), 1);
    EXPECT_EQ(form.ListView2->Caption(0), "widgets\tblue");
    // The site list is looked for on disk after the exit, to show that the cut text was not merely
    // hidden from view but never saved.
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("mode2.dat")).find("second"), std::string::npos);
}

// ---- Tab order ---------------------------------------------------------------------------------

using TabOrder = WindowTest;

TEST_F(TabOrder, TheTabStripComesFirstThenThePageThenTheButtons) {
    TForm1& form = Start();
    QWidget* window = form.Widget();
    QTabBar* strip = form.PageControl1->Widget()->findChild<QTabBar*>();
    auto focusIs = [&](const QWidget* widget) { return window->focusWidget() == widget; };
    // Sends the key to whichever widget has the focus now, so each call goes on from where the
    // last one ended.
    auto press = [&](Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab, modifiers);
    };
    for (int page : {0, 1}) {
        form.PageControl1->SetActivePageIndex(page);
        // Lets the page change take effect before focus is moved about on it.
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
        // Button2 is the last stop, so the first Tab has to go round to the tab strip. The presses
        // that follow then make one full circle: 12 on the first page, 14 on the second, ending on
        // Button2 again.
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
        // The way back is checked from the page's first control: Shift+Tab must reach the strip,
        // not skip over it.
        pageOrder.front().second->Widget()->setFocus();
        press(Qt::ShiftModifier);
        EXPECT_TRUE(focusIs(strip)) << "page " << page;
    }
}

// The words beside the bar while each page is on its way, on both pages; gone between runs.
TEST_F(Gui, ProgressWordsNameEachPageAndKeywordOfARun) {
    TForm1& form = Start();
    std::vector<std::string> seen;
    auto page = [&](const platform::TLabel& label, Response response) {
        return WithHook(std::move(response), [&] {
            OnUi([&] { seen.push_back(label.Visible() ? label.Caption() : "(hidden)"); });
        });
    };
    EXPECT_FALSE(form.Label12->Visible());
    for (int i = 0; i < 3; ++i)
        server_->Enqueue(Delayed(page(*form.Label12, LinksPage(10 * i + 1, 10)), 50));
    form.ComboBox1->SetText("k");
    form.ComboBox2->SetText("nowhere.example");
    form.Edit1->SetText("3");
    Click(*form.Button1);
    EXPECT_EQ(seen, (std::vector<std::string>{"Page 1 of 3", "Page 2 of 3", "Page 3 of 3"}));
    EXPECT_FALSE(form.Label12->Visible());

    seen.clear();
    ClickTab(*form.PageControl1, 1);
    dialogs_.AnswerInput("tracked.example");
    Click(*form.Button10);
    dialogs_.AnswerKeywordList("first\nsecond\nthird\n");
    ChooseFromContextMenu(*form.ListView2, -1, {"Add keywords..."});
    form.Edit2->SetText("2");
    // The second keyword takes two pages.
    for (int i = 0; i < 4; ++i)
        server_->Enqueue(Delayed(page(*form.Label13, LinksPage(1, i == 1 ? 10 : 5)), 50));
    Click(*form.Button7);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "\"first\": 1 of 3, page 1");
    const std::regex left(" - about \\d+ s left$");
    EXPECT_TRUE(std::regex_search(seen[1], left)) << seen[1];
    EXPECT_EQ(std::regex_replace(seen[1], left, ""), "\"second\": 2 of 3, page 1");
    EXPECT_EQ(std::regex_replace(seen[2], left, ""), "\"second\": 2 of 3, page 2");
    EXPECT_EQ(std::regex_replace(seen[3], left, ""), "\"third\": 3 of 3, page 1");
    EXPECT_FALSE(form.Label13->Visible());
}
