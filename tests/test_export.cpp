// Export of either list to a CSV file or the clipboard, the real save dialog, and opening a result
// link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "base/CodePage.h"
#include "platform/Controls.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"

using namespace testsupport;

using Export = WindowTest;

// Each row becomes one line ended by CR LF, the caption first and then the subitems: two fields
// here for the first list, four for the second. An empty subitem still appears as a pair of
// quotes, so the columns stay aligned.
TEST_F(Export, CsvQuotesEveryFieldAndDoublesQuotes) {
    TForm1& form = Start();
    form.ListView1->AddRow("3", {"http://a.example/x,y"});
    // The caption itself starts with a quote, so the file must open with three in a row: one that
    // encloses the field and two for the doubled one.
    form.ListView2->AddRow("\"quoted\" kw", {"", "", ""});
    form.ListView2->AddRow("plain", {"1", "2", "3/4/26"});

    const std::string one = StatePath("one.csv");
    dialogs_.AnswerSave(one);
    ChooseFromContextMenu(*form.ListView1, -1, {"Export", "File..."});
    EXPECT_EQ(ReadBytes(one), "\"3\",\"http://a.example/x,y\"\r\n");

    const std::string two = StatePath("two.csv");
    dialogs_.AnswerSave(two);
    ClickTab(*form.PageControl1, 1);
    ChooseFromContextMenu(*form.ListView2, -1, {"Export", "File..."});
    EXPECT_EQ(ReadBytes(two),
              "\"\"\"quoted\"\" kw\",\"\",\"\",\"\"\r\n\"plain\",\"1\",\"2\",\"3/4/26\"\r\n");

    // One entry per save dialog, in the order shown: index 0 belongs to the first list's export,
    // index 1 to the second's.
    const auto options = dialogs_.SaveOptions();
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].Title, "Export");
    EXPECT_EQ(options[0].Filter, "Excel files (*.csv)|*.csv");
    EXPECT_EQ(options[0].DefaultExt, ".csv");
    EXPECT_EQ(options[0].FileName, "");
    EXPECT_EQ(options[1].FileName, one);  // the last path is offered again, by either export
}

TEST_F(Export, EmptyListGivesAnEmptyFileAndAnExistingFileIsReplaced) {
    TForm1& form = Start();
    const std::string path = StatePath("list.csv");
    // The new content is empty, so any byte left by a write without truncation would show up
    // below.
    WriteBytes(path, "old content that is longer");
    dialogs_.AnswerSave(path);
    form.File1Click();
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(ReadBytes(path), "");
    EXPECT_EQ(dialogs_.Shown().size(), 1u);  // no question before replacing
}

TEST_F(Export, CancelledDialogWritesNothing) {
    TForm1& form = Start();
    form.ListView1->AddRow("1", {"x"});
    dialogs_.CancelSave();
    form.File1Click();
    // The whole folder is compared, so a stray empty or temporary file would fail the test too.
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{});
}

TEST_F(Export, AFileThatCannotBeCreatedIsReportedAndTheWindowGoesOn) {
    TForm1& form = Start();
    form.ListView1->AddRow("1", {"x"});
    // A regular file in the place of a folder makes the create fail whoever runs the test; missing
    // permissions would not stop root.
    WriteBytes(StatePath("plainfile"), "");
    const std::string path = StatePath("plainfile/list.csv");
    dialogs_.AnswerSave(path);
    ChooseFromContextMenu(*form.ListView1, -1, {"Export", "File..."});
    EXPECT_EQ(dialogs_.Errors(), std::vector<std::string>{"Cannot create file " + path + "."});
    // The row is still in the list after the failed export, and the other export can deliver it.
    form.Clipboard1Click();
    EXPECT_EQ(ClipboardText(), "1\tx\r\n");
}

// An export truncates its file: chosen over a state file, by name or through a link, it would
// destroy what the program keeps.
TEST_F(Export, OverTheProgramsOwnFilesIsRefusedAndLosesNothing) {
    const std::string tracking = "1\r\n1\r\nsite.example\r\n2\r\n0\r\n";
    const std::string sites = "[Site]\r\nURL=site.example\r\nCountry=de\r\n";
    WriteBytes(StatePath("mode2.dat"), tracking);
    WriteBytes(StatePath("Placewatch.sites"), sites);
    ASSERT_EQ(::symlink(StatePath("mode2.dat").c_str(), StatePath("alias.csv").c_str()), 0);
    ASSERT_TRUE(std::filesystem::create_directory(StatePath("Placewatch.web")));
    TForm1& form = Start();
    form.ListView1->AddRow("1", {"x"});
    // Also one not there yet, which the next start would take for the program's own.
    for (const std::string& path :
         {StatePath("mode2.dat"), StatePath("alias.csv"), StatePath("Placewatch.sites"),
          StatePath("Placewatch.history-wal"), StatePath("Placewatch.web/engine.log"),
          StatePath("cb2.dat.unread")}) {
        SCOPED_TRACE(path);
        const bool there = Exists(path);
        dialogs_.ClearShown();
        dialogs_.AnswerSave(path);
        ChooseFromContextMenu(*form.ListView1, -1, {"Export", "File..."});
        EXPECT_EQ(dialogs_.Errors(), std::vector<std::string>{"Cannot create file " + path + "."});
        EXPECT_EQ(ReadBytes(StatePath("mode2.dat")), tracking);
        EXPECT_EQ(ReadBytes(StatePath("Placewatch.sites")), sites);
        EXPECT_EQ(Exists(path), there);
    }
    // Any other file is the user's to replace.
    dialogs_.AnswerSave(StatePath("list.csv"));
    ChooseFromContextMenu(*form.ListView1, -1, {"Export", "File..."});
    EXPECT_EQ(ReadBytes(StatePath("list.csv")), "\"1\",\"x\"\r\n");
}

TEST_F(Export, APipeThatNobodyReadsIsReportedInsteadOfFreezingTheWindow) {
    TForm1& form = Start();
    form.ListView1->AddRow("1", {"x"});
    const std::string fifo = StatePath("pipe.csv");
    // A plain open of a FIFO for writing blocks until a reader opens it, while a non-blocking one
    // fails at once with ENXIO.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    dialogs_.AnswerSave(fifo);
    // Should the export wait for a reader, one comes after a while, so the test ends either way.
    std::promise<void> exported;
    std::future<void> done = exported.get_future();
    // If the export returns within two seconds, the thread leaves without touching the pipe.
    // Otherwise its non-blocking open succeeds at once and releases the blocked writer, and the
    // descriptor stays open until the export is done, so the writer does not lose its reader
    // midway.
    std::thread reader([&] {
        if (done.wait_for(std::chrono::seconds(2)) == std::future_status::ready) return;
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        done.wait();
        if (fd >= 0) ::close(fd);
    });
    ChooseFromContextMenu(*form.ListView1, -1, {"Export", "File..."});
    // This has to come before the join: the thread waits for the value, and joining first would
    // hang.
    exported.set_value();
    reader.join();
    EXPECT_EQ(dialogs_.Errors(), std::vector<std::string>{"Cannot create file " + fifo + "."});
}

TEST_F(Export, ClipboardIsTabSeparatedWithoutQuoting) {
    TForm1& form = Start();
    form.ListView2->AddRow("a \"b\"", {"", "", ""});
    // The tab inside the caption goes out as it is, so this line has four tabs where the others
    // have three.
    form.ListView2->AddRow("tab\there", {"1", "2", "d"});
    form.ListView2->AddRow("caf\xE9", {"3", "3", "d"});
    ClickTab(*form.PageControl1, 1);
    ChooseFromContextMenu(*form.ListView2, -1, {"Export", "Clipboard"});
    EXPECT_EQ(ClipboardText(), "a \"b\"\t\t\t\r\ntab\there\t1\t2\td\r\ncaf\xE9\t3\t3\td\r\n");

    // The second list still has its three rows, so the empty text comes from the first list,
    // although the second tab is in front.
    form.Clipboard1Click();  // an empty list puts an empty text there
    EXPECT_EQ(ClipboardText(), "");
}

TEST_F(Export, VisitUrlOpensOnlyWebAddresses) {
    TForm1& form = Start();
    // The scheme is matched whatever its letter case, and the link is passed on with its capitals
    // kept.
    form.ListView1->AddRow("1", {"HTTPS://Site.example/a"});
    form.ListView1->AddRow("2", {"/etc/passwd"});
    form.ListView1->AddRow("3", {"http://b.example/"});
    form.ListView1->AddRow("4", {"file:///tmp/x"});

    ChooseFromContextMenu(*form.ListView1, -1, {"Visit URL"});  // nothing selected
    EXPECT_TRUE(opened_.empty());
    // Rows 1 and 3, a bare path and a file: link, must leave no trace in the list of opened links.
    for (int row : {0, 1, 2, 3}) DoubleClickRow(*form.ListView1, row);
    EXPECT_EQ(opened_, (std::vector<std::string>{"HTTPS://Site.example/a", "http://b.example/"}));
    ClickRow(*form.ListView1, 0);  // a single click only selects
    EXPECT_EQ(opened_.size(), 2u);
    form.ListView1->ClearSelection();
    form.ListView1->SetSelected(2, true);
    ChooseFromContextMenu(*form.ListView1, -1, {"Visit URL"});
    EXPECT_EQ(opened_.back(), "http://b.example/");
    // The refused rows were passed over silently, without a message box.
    EXPECT_TRUE(dialogs_.Shown().empty());
}

// ---- The save dialog ---------------------------------------------------------------------------

using SaveDialogFiles = WindowTest;

TEST_F(SaveDialogFiles, DrawingAnEntryNeverOpensTheFile) {
    TForm1& form = Start();
    RealDialogs real(dialogs_);
    // Content that a type guess by content would read as another kind of file.
    const std::string file = StatePath("looks.csv");
    WriteBytes(file, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // Watched after the test's own write, so that write is not counted. Non-blocking, so the read
    // at the end returns -1 at once when there are no events.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN | IN_ACCESS), 0);
    bool nativeAvoided = false;
    // Set up before the click, because the modal dialog runs inside File1Click and returns once
    // the handler rejects it.
    OnModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        nativeAvoided = dialog->testOption(QFileDialog::DontUseNativeDialog);
        QAbstractFileIconProvider* icons = dialog->iconProvider();
        ASSERT_NE(icons, nullptr);
        const QFileInfo info(QString::fromStdString(file));
        EXPECT_FALSE(icons->icon(info).isNull());
        // The type follows the .csv suffix although the bytes begin like a PDF.
        EXPECT_EQ(icons->type(info), QStringLiteral("CSV File"));
        EXPECT_EQ(icons->type(QFileInfo(QString::fromStdString(folder_))),
                  QStringLiteral("Folder"));
        dialog->reject();
    });
    form.File1Click();
    // It starts as false, so this also fails when no dialog came up.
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
        base::SetActiveCodePage(codePage);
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
    base::SetActiveCodePage(1252);
}
