// The main window and the "Mode 1" page, driven as a user would, offscreen: the layout at the
// design size and smaller, long links and history items, and a run that ends in an exception.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTreeView>
#include <stdexcept>

#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"

using namespace testsupport;

using WindowStart = WindowTest;

// With no files to load, each field has to show its built-in value, and the start must not
// complain about what is absent.
TEST_F(WindowStart, FirstStartWithoutStateFiles) {
    TForm1& form = Start();
    EXPECT_EQ(form.Caption(), "Placewatch 1.1");
    EXPECT_EQ(form.Height(), 450);
    EXPECT_EQ(form.ClientWidth(), 457);
    EXPECT_EQ(form.PageControl1->ActivePageIndex(), 0);
    EXPECT_EQ(form.UpDown1->Position(), 10);
    EXPECT_EQ(form.UpDown2->Position(), 10);
    EXPECT_EQ(form.Edit1->Text(), "10");
    EXPECT_EQ(form.Memo1->Text(), "Enter any notes here ...");
    EXPECT_EQ(form.ComboBox1->Count(), 0);
    EXPECT_EQ(form.ComboBox2->Count(), 0);
    EXPECT_EQ(form.ComboBox3->Count(), 0);
    EXPECT_TRUE(form.ComboBox2->Focused());
    EXPECT_TRUE(form.Button1->Visible());
    // Button13 takes the place of Button1 only during a run.
    EXPECT_FALSE(form.Button13->Visible());
    EXPECT_TRUE(dialogs_.Shown().empty());
}

// Distances are measured before and after the resize instead of being written as numbers, so the
// test does not depend on the width of the window frame.
TEST_F(WindowStart, ResizingKeepsTheAnchoredDistances) {
    TForm1& form = Start();
    // The gap to the right of the list. If it stays the same while the left edge is fixed, the
    // list has to grow wider.
    const int listRight = form.ClientWidth() - (form.ListView1->Left() + form.ListView1->Width());
    // Measured from the button's left edge, so a button that grew instead of moving would fail.
    const int exitRight = form.ClientWidth() - form.Button2->Left();
    const int memoTop = form.Memo1->Top();
    const int height = form.ClientHeight();
    form.SetWidth(700);
    form.SetHeight(600);
    // Lets the pending resize events arrive; before that the controls may still report their old
    // places.
    platform::Application->ProcessMessages();
    EXPECT_EQ(form.Width(), 700);
    EXPECT_EQ(form.ClientWidth() - (form.ListView1->Left() + form.ListView1->Width()), listRight);
    EXPECT_EQ(form.ClientWidth() - form.Button2->Left(), exitRight);
    // The button moves sideways only and keeps its height on the page.
    EXPECT_EQ(form.Button2->Top(), 232);
    // The memo hangs on the bottom edge and goes down by exactly as much as the client area has
    // grown.
    EXPECT_EQ(form.Memo1->Top(), memoTop + form.ClientHeight() - height);
    EXPECT_EQ(form.ComboBox2->Left(), 80);
    EXPECT_EQ(form.Edit1->Width(), 33);
}

// Numbers are brought into 1 to 100. Text that is not a number keeps the last value, so the order
// of the cases matters: "abc" gives 100 because it follows "250", and the empty text gives 7
// because it follows "7".
TEST_F(WindowStart, PageCountsOutsideTheRangeAreClamped) {
    TForm1& form = Start();
    const std::vector<std::pair<std::string, int>> cases = {{"0", 1},  {"250", 100}, {"abc", 100},
                                                            {"-3", 1}, {"7", 7},     {"", 7}};
    for (const auto& [typed, expected] : cases) {
        form.Edit1->SetText(typed);
        EXPECT_EQ(form.UpDown1->Position(), expected) << typed;
        // The field itself is rewritten too, so it cannot show "250" while 100 is in force.
        EXPECT_EQ(form.Edit1->Text(), std::to_string(expected));
    }
}

using ModeOne = WindowTest;

TEST_F(ModeOne, FoundAtTwentyFiveSelectsAndFocusesThatRow) {
    TForm1& form = Start();
    // Each page continues the numbering of the one before: 1 to 10, 11 to 20 and 21 to 30. site25
    // is therefore the fifth link of the third page.
    server_->Enqueue(LinksPage(1, 10));
    server_->Enqueue(LinksPage(11, 10));
    server_->Enqueue(LinksPage(21, 10));
    form.ComboBox2->SetText("site25.example");
    form.ComboBox1->SetText("widgets");
    Click(*form.Button1);

    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your position is 25."});
    EXPECT_EQ(dialogs_.Shown().back().caption, "Placewatch");
    // The whole third page is listed, including the five links after the hit. The row checks below
    // need these rows to exist.
    ASSERT_EQ(form.ListView1->Count(), 30);
    EXPECT_EQ(form.ListView1->SelectedCount(), 1);
    // Position 25 is row 24, counted from 0.
    EXPECT_TRUE(form.ListView1->Selected(24));
    EXPECT_TRUE(form.ListView1->RowFocused(24));
    EXPECT_TRUE(form.ListView1->RowVisible(24));
    EXPECT_EQ(form.ProgressBar1->Position(), 0);
    EXPECT_TRUE(form.Button1->Visible());
    EXPECT_FALSE(form.Button13->Visible());
    EXPECT_FALSE(SearchActive);
    // A run puts its keyword and its URL into the two histories.
    EXPECT_EQ(form.ComboBox1->Items(), std::vector<std::string>{"widgets"});
    EXPECT_EQ(form.ComboBox2->Items(), std::vector<std::string>{"site25.example"});
}

TEST_F(ModeOne, NotFoundStoppedAndFailedAllEndWithTheNotFoundMessage) {
    TForm1& form = Start();
    form.ComboBox2->SetText("absent.example");
    form.ComboBox1->SetText("k");
    form.Edit1->SetText("1");
    server_->Enqueue(LinksPage(1, 10));
    Click(*form.Button1);
    EXPECT_EQ(server_->RequestCount(), 1u);  // one page allowed, one page fetched

    for (int i = 0; i < 3; ++i) server_->Enqueue(Reset());
    Click(*form.Button1);
    EXPECT_EQ(FirstLines(dialogs_.Messages()),
              (std::vector<std::string>{"Process finished. Your URL is not found.", "Error!",
                                        "Process finished. Your URL is not found."}));
    EXPECT_EQ(form.ListView1->SelectedCount(), 0);
}

TEST_F(ModeOne, HistoriesPromoteIgnoringCase) {
    WriteBytes(StatePath("cb1.dat"), "one\r\ntwo\r\nthree\r\nword\r\n");
    WriteBytes(StatePath("cb2.dat"), "a.example\r\nb.example\r\nb.example\r\n");
    TForm1& form = Start();
    // The first history item is filled in at the start, so it serves as the URL of the runs below.
    EXPECT_EQ(form.ComboBox1->Text(), "one");
    EXPECT_EQ(form.ComboBox2->Text(), "a.example");

    // Answers every request from here on. Three links are a short page, so each run ends after it.
    server_->SetDefault(LinksPage(1, 3));
    form.ComboBox1->SetText("Word");
    Click(*form.Button1);
    // "Word" matches "word", so the old entry goes and the new spelling takes the front: four
    // items, not five.
    EXPECT_EQ(form.ComboBox1->Items(), (std::vector<std::string>{"Word", "one", "two", "three"}));
    EXPECT_EQ(form.ComboBox1->Text(), "Word");
    // The same URL as the first item leaves the history as it was.
    EXPECT_EQ(form.ComboBox2->Items(),
              (std::vector<std::string>{"a.example", "b.example", "b.example"}));

    // A text held twice loses only its first old entry.
    form.ComboBox2->SetText("B.EXAMPLE");
    Click(*form.Button1);
    EXPECT_EQ(form.ComboBox2->Items(),
              (std::vector<std::string>{"B.EXAMPLE", "a.example", "b.example"}));

    // Letters beyond A to Z fold too.
    form.ComboBox1->SetText("\xC9T\xC9");
    // Bytes C9 and E9 are the capital and the small e with acute in Latin-1. They have to count as
    // one letter, which a comparison that folds only ASCII would miss.
    Click(*form.Button1);
    form.ComboBox1->SetText("\xE9t\xE9");
    Click(*form.Button1);
    EXPECT_EQ(form.ComboBox1->Items().front(), "\xE9t\xE9");
    // Word, one, two and three plus a single entry for both spellings; without the folding there
    // would be six.
    EXPECT_EQ(form.ComboBox1->Count(), 5);
}

TEST_F(ModeOne, ExitDuringARunClosesOnceTheRunEnds) {
    TForm1& form = Start();
    // Set on the UI thread right after the exit click, while the run is still waiting for its
    // first page.
    bool shownDuringRun = false;
    server_->Enqueue(Delayed(WithHook(LinksPage(1, 10),
                                      [&] {
                                          OnUi([&] {
                                              Click(*form.Button2);
                                              shownDuringRun = form.IsShown();
                                          });
                                      }),
                             100));
    server_->Enqueue(LinksPage(11, 10));
    // The site is on the second page, so the run has to ask for another page after the exit click.
    // That makes it visible whether the click cut the run short.
    form.ComboBox2->SetText("site15.example");
    form.Memo1->SetText("kept");
    Click(*form.Button1);
    EXPECT_TRUE(shownDuringRun);
    EXPECT_EQ(server_->RequestCount(), 2u);    // the run was not interrupted
    EXPECT_TRUE(dialogs_.Messages().empty());  // its closing message did not wait
    // The window is already closed when the click on Button1 returns: the exit was held back until
    // then, not dropped.
    EXPECT_FALSE(form.IsShown());
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("log.dat")), "kept");
    // The search made during the postponed exit still gets into the saved history.
    EXPECT_EQ(ReadBytes(StatePath("cb2.dat")), "site15.example\r\n");
}

// ---- Long links --------------------------------------------------------------------------------

using LongLinks = WindowTest;

TEST_F(LongLinks, TheListDrawsATenMebibyteLinkElidedAndKeepsItWhole) {
    TForm1& form = Start();
    // 10 << 20 is 10,485,760 characters, far more than a list cell can usefully draw.
    const std::string link = "http://long.example/" + std::string(10 << 20, 'x');
    form.ListView1->AddRow("1", {link});
    auto* view = static_cast<QTreeView*>(form.ListView1->Widget());
    // Column 1 of the model is sub-item 0 of the row, since column 0 holds the caption.
    const QString shown = view->model()->data(view->model()->index(0, 1)).toString();
    // Only the text handed to the view is cut; the list keeps the full link, as the check of
    // SubItem shows.
    EXPECT_LT(shown.size(), 8192);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("http://long.example/xxx")));
    EXPECT_EQ(form.ListView1->SubItem(0, 0), link);

    const QRect row = view->visualRect(view->model()->index(0, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row.center());
    // The single click opens nothing and the double click opens the link once.
    ASSERT_EQ(opened_.size(), 1u);
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing ten mebibytes twice.
    EXPECT_TRUE(opened_[0] == link);

    // Queued first, because File1Click asks for the file name.
    dialogs_.AnswerSave(StatePath("long.csv"));
    form.File1Click();
    // The export also takes the whole link, not the shortened text on display. Each field is
    // quoted, and the line ends with CR LF.
    EXPECT_TRUE(ReadBytes(StatePath("long.csv")) == "\"1\",\"" + link + "\"\r\n");
}

TEST_F(LongLinks, MessageBoxesDrawLongRunsElidedAndTextAsPlainText) {
    Start();
    // Real message boxes are needed here, since the test looks at the QMessageBox itself.
    RealDialogs real(dialogs_);
    const std::string path = "/tmp/" + std::string(10 << 20, 'y');
    const std::vector<std::string> texts = {"Cannot open file " + path,
                                            "Cannot open file <b>x</b>"};
    for (const std::string& text : texts) {
        QString shownText;
        int width = 0;
        // Starts at a value other than the expected one, so PlainText can only have come from the
        // box.
        Qt::TextFormat format = Qt::AutoText;
        // Has to be set up before ShowErrorBox, which does not return until its box is closed.
        OnModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            shownText = box->text();
            format = box->textFormat();
            width = box->width();
            // Last in the hook, because closing the box ends ShowErrorBox; everything of interest
            // has to be copied out before that.
            box->button(QMessageBox::Ok)->click();
        });
        platform::ShowErrorBox(text);
        EXPECT_TRUE(shownText.startsWith(QStringLiteral("Cannot open file ")));
        EXPECT_LT(shownText.size(), 8192);
        // As plain text the tags in "<b>x</b>" are shown as typed and not read as bold type.
        EXPECT_EQ(format, Qt::PlainText);
        // A run of ten million characters without a space cannot be wrapped, so uncut it would
        // stretch the box past the screen.
        EXPECT_LE(width, QGuiApplication::primaryScreen()->availableGeometry().width());
    }
}

// ---- Long history items ------------------------------------------------------------------------

using LongHistory = WindowTest;

TEST_F(LongHistory, AnItemLongerThanTheEditFieldsDefaultLimitIsHeldWhole) {
    // A QLineEdit holds 32767 characters by default, so 40000 would be cut unless that limit is
    // raised.
    const std::string item(40000, 'k');
    WriteBytes(StatePath("cb1.dat"), item + "\r\nshort\r\n");
    TForm1& form = Start();
    EXPECT_EQ(form.ComboBox1->Text().size(), item.size());
    // Going to another item and back puts the long text into the field a second time, by selection
    // rather than by loading.
    form.ComboBox1->SetItemIndex(1);
    form.ComboBox1->SetItemIndex(0);
    EXPECT_EQ(form.ComboBox1->Text().size(), item.size());
    // Typing has to go on at the end of the text, so the cursor is moved there first.
    QTest::keyClick(EditOf(*form.ComboBox1), Qt::Key_End);
    QTest::keyClicks(EditOf(*form.ComboBox1), QStringLiteral("!"));
    // The field still accepts a character beyond the 40000, so it is not merely showing a text it
    // could not edit.
    EXPECT_EQ(form.ComboBox1->Text(), item + "!");
}

// ---- Layout at the design size -----------------------------------------------------------------

using DesignLayout = WindowTest;

TEST_F(DesignLayout, EveryPlaceOnBothPagesIsExactAtTheDesignSize) {
    TForm1& form = Start();
    form.SetClientSize(457, 344);
    // The layout settles while events are processed, so the places are read only after this.
    platform::Application->ProcessMessages();
    ASSERT_EQ(form.ClientWidth(), 457);
    ASSERT_EQ(form.ClientHeight(), 344);
    struct Place {
        const char* name;
        const platform::TControl* control;
        int left, top, width, height;  // width -1: only the place is checked
    };
    // Places are relative to the page. Edit1 starts at 80 and is 33 wide, so UpDown1 follows at
    // 113 without a gap. Button1 and Button13 share one place, as only one of them is visible at a
    // time.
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
            // Labels are checked for their place only.
            if (p.width < 0) continue;
            EXPECT_EQ(p.control->Width(), p.width) << p.name;
            EXPECT_EQ(p.control->Height(), p.height) << p.name;
        }
    };
    check(mode1);
    QTabBar* tabs = form.PageControl1->Widget()->findChild<QTabBar*>();
    // Goes through a real click on the tab, so the second page is measured as the user gets to see
    // it.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    platform::Application->ProcessMessages();
    ASSERT_EQ(form.PageControl1->ActivePageIndex(), 1);
    check(mode2);
}

// ---- A run that ends in an exception -----------------------------------------------------------

using RunEnd = WindowTest;

TEST_F(RunEnd, AnExceptionDuringARunLeavesTheWindowAsBetweenRuns) {
    // One version 2 site with the keyword "k" and three empty lines for its position, best and
    // date, so the second mode has something to run.
    WriteBytes(StatePath("mode2.dat"), "1\r\n1\r\nsite.example\r\n2\r\n1\r\nk\r\n\r\n\r\n\r\n");
    TForm1& form = Start();
    server_->SetDefault(LinksPage(1, 3));
    // Throws when the run reports its end, which puts the exception inside the run itself. Both
    // modes begin that message with the same words, so the prefix covers either; other messages
    // pass, and the error box can still appear.
    dialogs_.OnMessage = [](const std::string& text) {
        if (text.rfind("Process finished.", 0) == 0) throw std::runtime_error("broken box");
    };
    QTabBar* strip = form.PageControl1->Widget()->findChild<QTabBar*>();
    struct Case {
        int page;
        platform::TButton* search;
        platform::TButton* stop;
    };
    // Both cases use the same window, so the second one also shows that a run can start after the
    // first ended in an exception.
    for (const Case& c : {Case{0, form.Button1.get(), form.Button13.get()},
                          Case{1, form.Button7.get(), form.Button12.get()}}) {
        form.PageControl1->SetActivePageIndex(c.page);
        dialogs_.ClearShown();
        QTest::mouseClick(c.search->Widget(), Qt::LeftButton);
        // The exception's text is shown to the user with a full stop added: "broken box" becomes
        // "broken box.".
        EXPECT_EQ(dialogs_.Errors(), std::vector<std::string>{"broken box."}) << c.page;
        // If this flag stayed set, the program would go on behaving as if a search were under way.
        EXPECT_FALSE(SearchActive);
        for (const platform::TButton* b : {form.Button1.get(), form.Button7.get()})
            EXPECT_TRUE(b->Visible()) << c.page << " " << b->Caption();
        for (const platform::TButton* b : {form.Button13.get(), form.Button12.get()})
            EXPECT_FALSE(b->Visible()) << c.page << " " << b->Caption();
        // The element type is written out because combo box and button pointers have no common
        // type the compiler could deduce.
        for (const platform::TControl* site : std::initializer_list<const platform::TControl*>{
                 form.ComboBox3.get(), form.Button10.get(), form.Button8.get(), form.Button9.get(),
                 form.Button11.get()})
            EXPECT_TRUE(site->Enabled()) << c.page;
        EXPECT_EQ(form.ProgressBar1->Position(), 0);
        EXPECT_EQ(form.ProgressBar2->Position(), 0);
        // From page 0 this gives 1 and from page 1 it gives 0.
        const int other = 1 - c.page;
        QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(other).center());
        EXPECT_EQ(form.PageControl1->ActivePageIndex(), other) << "the tabs stayed locked";
    }
}

TEST_F(DesignLayout, ThePageNotInViewFollowsAResizeToo) {
    TForm1& form = Start();
    form.SetClientSize(457, 344);
    platform::Application->ProcessMessages();
    // The first page is in view during this resize; the second is brought up only afterwards, and
    // it must not have kept its old layout.
    form.SetClientSize(457 + 100, 344 + 50);
    platform::Application->ProcessMessages();
    QTabBar* tabs = form.PageControl1->Widget()->findChild<QTabBar*>();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    platform::Application->ProcessMessages();
    // The list grows both ways, the button at the right edge moves by 100, the one at the bottom
    // moves by 50, and the combo box at the upper left stays put.
    EXPECT_EQ(form.ListView2->Width(), 297 + 100);
    EXPECT_EQ(form.ListView2->Height(), 169 + 50);
    EXPECT_EQ(form.Button10->Left(), 230 + 100);
    EXPECT_EQ(form.Button8->Top(), 284 + 50);
    EXPECT_EQ(form.ComboBox3->Left(), 80);
}

// Every visible control against every visible sibling, on the window and on both pages.
static std::vector<std::string> CoveredControls(QWidget* parent) {
    std::vector<std::string> covered;
    // Only direct children, because geometry is relative to the parent and can be compared only
    // between siblings.
    const auto kids = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i < kids.size(); ++i) {
        // Skips everything inside a hidden widget too, so the page not in view is left out and has
        // to be brought up for its own check.
        if (!kids[i]->isVisible()) continue;
        // Starting after i looks at each pair once and never compares a widget with itself. Edges
        // that merely touch do not count: 33 pixels from 80 end at 112, and a neighbour at 113 is
        // clear.
        for (qsizetype j = i + 1; j < kids.size(); ++j)
            if (kids[j]->isVisible() && kids[i]->geometry().intersects(kids[j]->geometry()))
                covered.push_back(std::string(kids[i]->metaObject()->className()) + " and " +
                                  kids[j]->metaObject()->className() + " at " +
                                  std::to_string(kids[j]->x()) + "," +
                                  std::to_string(kids[j]->y()));
        // Goes one level down; the texts are moved out because the returned list is not needed
        // again.
        for (std::string& c : CoveredControls(kids[i])) covered.push_back(std::move(c));
    }
    return covered;
}

TEST_F(DesignLayout, AtTheSmallestSizeNoControlCoversAnother) {
    TForm1& form = Start();
    // As small as the user can drag it.
    form.SetClientSize(1, 1);
    platform::Application->ProcessMessages();
    // The request for 1 by 1 has to be raised to the minimum; otherwise the overlap check would
    // run at a size the user cannot reach.
    ASSERT_EQ(form.ClientWidth(), form.MinWidth());
    ASSERT_EQ(form.ClientHeight(), form.MinHeight());
    for (int page : {0, 1}) {
        QTabBar* tabs = form.PageControl1->Widget()->findChild<QTabBar*>();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
        platform::Application->ProcessMessages();
        // Without this a failed tab click would have the same page checked twice.
        ASSERT_EQ(form.PageControl1->ActivePageIndex(), page);
        EXPECT_EQ(CoveredControls(form.Widget()), std::vector<std::string>{}) << "page " << page;
    }
}
