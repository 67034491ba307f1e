// The main window and the "Mode 1" page, driven as a user would, offscreen.
#include <gtest/gtest.h>

#include "platform/Forms.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"

using namespace testsupport;

using WindowStart = WindowTest;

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
    EXPECT_FALSE(form.Button13->Visible());
    EXPECT_TRUE(dialogs_.Shown().empty());
}

TEST_F(WindowStart, ResizingKeepsTheAnchoredDistances) {
    TForm1& form = Start();
    const int listRight = form.ClientWidth() - (form.ListView1->Left() + form.ListView1->Width());
    const int exitRight = form.ClientWidth() - form.Button2->Left();
    const int memoTop = form.Memo1->Top();
    const int height = form.ClientHeight();
    form.SetWidth(700);
    form.SetHeight(600);
    platform::Application->ProcessMessages();
    EXPECT_EQ(form.Width(), 700);
    EXPECT_EQ(form.ClientWidth() - (form.ListView1->Left() + form.ListView1->Width()), listRight);
    EXPECT_EQ(form.ClientWidth() - form.Button2->Left(), exitRight);
    EXPECT_EQ(form.Button2->Top(), 232);
    EXPECT_EQ(form.Memo1->Top(), memoTop + form.ClientHeight() - height);
    EXPECT_EQ(form.ComboBox2->Left(), 80);
    EXPECT_EQ(form.Edit1->Width(), 33);
}

TEST_F(WindowStart, PageCountsOutsideTheRangeAreClamped) {
    TForm1& form = Start();
    const std::vector<std::pair<std::string, int>> cases = {{"0", 1},  {"250", 100}, {"abc", 100},
                                                            {"-3", 1}, {"7", 7},     {"", 7}};
    for (const auto& [typed, expected] : cases) {
        form.Edit1->SetText(typed);
        EXPECT_EQ(form.UpDown1->Position(), expected) << typed;
        EXPECT_EQ(form.Edit1->Text(), std::to_string(expected));
    }
}

using ModeOne = WindowTest;

TEST_F(ModeOne, FoundAtTwentyFiveSelectsAndFocusesThatRow) {
    TForm1& form = Start();
    server_->Enqueue(LinksPage(1, 10));
    server_->Enqueue(LinksPage(11, 10));
    server_->Enqueue(LinksPage(21, 10));
    form.ComboBox2->SetText("site25.example");
    form.ComboBox1->SetText("widgets");
    Click(*form.Button1);

    EXPECT_EQ(dialogs_.Messages(),
              std::vector<std::string>{"Process finished. Your position is 25."});
    EXPECT_EQ(dialogs_.Shown().back().caption, "Placewatch");
    ASSERT_EQ(form.ListView1->Count(), 30);
    EXPECT_EQ(form.ListView1->SelectedCount(), 1);
    EXPECT_TRUE(form.ListView1->Selected(24));
    EXPECT_TRUE(form.ListView1->RowFocused(24));
    EXPECT_TRUE(form.ListView1->RowVisible(24));
    EXPECT_EQ(form.ProgressBar1->Position(), 0);
    EXPECT_TRUE(form.Button1->Visible());
    EXPECT_FALSE(form.Button13->Visible());
    EXPECT_FALSE(SearchActive);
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
    EXPECT_EQ(dialogs_.Messages(),
              (std::vector<std::string>{"Process finished. Your URL is not found.", "Error!",
                                        "Process finished. Your URL is not found."}));
    EXPECT_EQ(form.ListView1->SelectedCount(), 0);
}

TEST_F(ModeOne, HistoriesPromoteIgnoringCase) {
    WriteBytes(StatePath("cb1.dat"), "one\r\ntwo\r\nthree\r\nword\r\n");
    WriteBytes(StatePath("cb2.dat"), "a.example\r\nb.example\r\nb.example\r\n");
    TForm1& form = Start();
    EXPECT_EQ(form.ComboBox1->Text(), "one");
    EXPECT_EQ(form.ComboBox2->Text(), "a.example");

    server_->SetDefault(LinksPage(1, 3));
    form.ComboBox1->SetText("Word");
    Click(*form.Button1);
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
    Click(*form.Button1);
    form.ComboBox1->SetText("\xE9t\xE9");
    Click(*form.Button1);
    EXPECT_EQ(form.ComboBox1->Items().front(), "\xE9t\xE9");
    EXPECT_EQ(form.ComboBox1->Count(), 5);
}

TEST_F(ModeOne, ExitDuringARunClosesOnceTheRunEnds) {
    TForm1& form = Start();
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
    form.ComboBox2->SetText("site15.example");
    form.Memo1->SetText("kept");
    Click(*form.Button1);
    EXPECT_TRUE(shownDuringRun);
    EXPECT_EQ(server_->RequestCount(), 2u);    // the run was not interrupted
    EXPECT_TRUE(dialogs_.Messages().empty());  // its closing message did not wait
    EXPECT_FALSE(form.IsShown());
    Exit();
    EXPECT_EQ(ReadBytes(StatePath("log.dat")), "kept");
    EXPECT_EQ(ReadBytes(StatePath("cb2.dat")), "site15.example\r\n");
}
