// Placewatch as a desktop installs and runs it: the layout `cmake --install` lays out and the
// checks of its desktop entry, metadata and manual page; the window's icon and the folder the
// window names; where a copy keeps its state, run as an ordinary user; `make run` and
// `make clean`; and the Debian package, unpacked and run.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QHelpEvent>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolTip>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "app/SingleInstance.h"
#include "base/Files.h"
#include "platform/Forms.h"
#include "scheduled/CommandLine.h"
#include "support/RealProgram.h"
#include "support/SearchService.h"
#include "support/WindowFixture.h"
#include "window/Links.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

const std::string kAppId = PLACEWATCH_APP_ID;
const std::string kBuild = PLACEWATCH_BUILD_DIR;
const std::string kSource = PLACEWATCH_SOURCE_DIR;

// The files an install lays out under its prefix, with their permission bits.
const std::map<std::string, unsigned> kLayout = {
    {"bin/Placewatch", 0755},
    {"bin/placewatch", 0777},  // the link to it
    {"libexec/placewatch/placewatch-browser", 0755},
    {"libexec/placewatch/placewatch-chart.so", 0644},
    {"share/applications/" + kAppId + ".desktop", 0644},
    {"share/icons/hicolor/scalable/apps/" + kAppId + ".svg", 0644},
    {"share/metainfo/" + kAppId + ".metainfo.xml", 0644},
    {"share/man/man1/placewatch.1", 0644},
};

// One tracked site with one keyword, as a user's mode2.dat holds it.
const std::string kOneSite = "1\r\n1\r\nalpha.example\r\n2\r\n1\r\nred\r\n\r\n\r\n\r\n";

// The tool's path on the PATH (or itself, given as a path), or "".
std::string Tool(const std::string& name) {
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// Runs a tool found on the PATH, with this process's environment less make's own; under a
// strict umask when asked, as an installer's may be.
Outcome RunTool(const ScratchFolder& scratch, const std::string& name,
                std::vector<std::string> args, bool strictUmask = false) {
    const std::string tool = Tool(name);
    if (tool.empty()) {
        Outcome missing;
        missing.err = name + " is not installed (scripts/install-deps.sh)";
        return missing;
    }
    const mode_t before = ::umask(077);
    if (!strictUmask) ::umask(before);
    Outcome outcome = RunProgram(scratch, tool, std::move(args),
                                 HeadlessEnvironment({"MAKEFLAGS", "MFLAGS", "MAKELEVEL"}));
    ::umask(before);
    return outcome;
}

// Folders under root (root itself included) that not everyone may read and enter.
std::vector<std::string> ClosedFolders(const std::string& root) {
    std::vector<std::string> closed;
    std::error_code ec;
    if ((unsigned(fs::status(root).permissions()) & 0555u) != 0555u) closed.push_back(root);
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it); it.increment(ec))
        if (it->is_directory() && (unsigned(it->status().permissions()) & 0555u) != 0555u)
            closed.push_back(it->path());
    return closed;
}

// Every file and link under root (folders only as the way to them), with its permission bits.
std::map<std::string, unsigned> Tree(const std::string& root) {
    std::map<std::string, unsigned> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it);
         it.increment(ec)) {
        const fs::file_status st = it->symlink_status();
        if (fs::is_directory(st)) continue;
        // Lexically: a link is an entry of its own, not the file it points to.
        files[it->path().lexically_relative(root).string()] = unsigned(st.permissions()) & 07777u;
    }
    return files;
}

// The value of "key=" on a line of its own, or nullopt.
std::optional<std::string> KeyOf(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return std::nullopt;
}

// The "State folder: " line the program's --help ends with.
std::string FolderNamedBy(const Outcome& help) {
    const auto at = help.out.rfind("State folder: ");
    if (at == std::string::npos) return "(no state folder named)";
    return help.out.substr(at + 14, help.out.find('\n', at) - at - 14);
}

// A PNG's width and height, from its header.
std::pair<int, int> PngSize(const std::string& bytes) {
    auto at = [&bytes](std::size_t i) {
        return (int(static_cast<unsigned char>(bytes[i])) << 24) |
               (int(static_cast<unsigned char>(bytes[i + 1])) << 16) |
               (int(static_cast<unsigned char>(bytes[i + 2])) << 8) |
               int(static_cast<unsigned char>(bytes[i + 3]));
    };
    return bytes.size() < 24 ? std::pair{0, 0} : std::pair{at(16), at(20)};
}

}  // namespace

// ---- The install ---------------------------------------------------------------------------

class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        const Outcome install =
            RunTool(scratch_, "cmake", {"--install", kBuild, "--prefix", prefix_}, true);
        ASSERT_EQ(install.status, 0) << install.out << install.err;
    }
    std::string At(const std::string& file) const { return prefix_ + "/" + file; }

    ScratchFolder scratch_;
    const std::string prefix_ = scratch_.Path("prefix with space");
};

TEST_F(Installed, LaysOutTheProgramItsHelperAndItsDesktopFiles) {
    EXPECT_EQ(Tree(prefix_), kLayout);
    // Installed under umask 077, yet every folder it made is open to every user.
    EXPECT_EQ(ClosedFolders(prefix_), std::vector<std::string>{});
    const std::string entry = ReadBytes(At("share/applications/" + kAppId + ".desktop"));
    // Quoted, for the blank in the prefix; it starts the installed program whatever the PATH.
    EXPECT_EQ(KeyOf(entry, "Exec"), "\"" + At("bin/Placewatch") + "\"");
    EXPECT_EQ(KeyOf(entry, "Icon"), kAppId);
    EXPECT_EQ(ReadBytes(At("share/icons/hicolor/scalable/apps/" + kAppId + ".svg")),
              ReadBytes(kSource + "/data/placewatch.svg"));
    // Relative, so the prefix may move; the command its manual page names runs the program.
    EXPECT_EQ(fs::read_symlink(At("bin/placewatch")), fs::path("Placewatch"));
    const Outcome version =
        RunProgram(scratch_, At("bin/placewatch"), {"--version"}, HeadlessEnvironment({}));
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "Placewatch " PLACEWATCH_VERSION "\n");
}

TEST_F(Installed, DesktopEntryMetadataAndManualPagePassTheirChecks) {
    const Outcome desktop = RunTool(scratch_, "desktop-file-validate",
                                    {At("share/applications/" + kAppId + ".desktop")});
    EXPECT_EQ(desktop.status, 0) << desktop.err;
    // Not even a hint.
    EXPECT_EQ(desktop.out + desktop.err, "");

    const std::string metainfoPath = At("share/metainfo/" + kAppId + ".metainfo.xml");
    const Outcome appstream =
        RunTool(scratch_, "appstreamcli", {"validate", "--no-net", "--pedantic", metainfoPath});
    EXPECT_EQ(appstream.status, 0) << appstream.out << appstream.err;
    // The one finding allowed: the validator does not know the reserved top-level domain the
    // links use, so it cannot tell the id is a reversed domain name.
    std::istringstream findings(appstream.out);
    for (std::string line; std::getline(findings, line);) {
        if (line.size() > 1 && line[1] == ':' && line[0] != ' ') {
            EXPECT_TRUE(line.rfind("I: " + kAppId + ":", 0) == 0 &&
                        line.find("cid-maybe-not-rdns") != std::string::npos)
                << line;
        }
    }

    // The metadata names the window's own links, this version and every picture in docs/.
    const std::string metainfo = ReadBytes(metainfoPath);
    EXPECT_NE(
        metainfo.find("<url type=\"homepage\">" + std::string(window::links::HomePage) + "</url>"),
        std::string::npos);
    EXPECT_NE(
        metainfo.find("<url type=\"help\">" + std::string(window::links::HelpPage) + "</url>"),
        std::string::npos);
    EXPECT_NE(metainfo.find("<release version=\"" PLACEWATCH_VERSION "\""), std::string::npos);
    int pictures = 0;
    for (const auto& entry : fs::directory_iterator(kSource + "/docs")) {
        if (entry.path().extension() != ".png") continue;
        ++pictures;
        const auto [width, height] = PngSize(ReadBytes(entry.path()));
        const std::string image = "<image type=\"source\" width=\"" + std::to_string(width) +
                                  "\" height=\"" + std::to_string(height) + "\">" +
                                  window::links::HomePage + "screenshots/" +
                                  entry.path().filename().string() + "</image>";
        EXPECT_NE(metainfo.find(image), std::string::npos) << image;
    }
    EXPECT_GT(pictures, 0);

    // The manual page formats without a warning and names every option and exit status that
    // --help does.
    const std::string manPath = At("share/man/man1/placewatch.1");
    const Outcome man = RunTool(scratch_, "man", {"--warnings", "-E", "UTF-8", "-l", manPath});
    EXPECT_EQ(man.status, 0) << man.err;
    EXPECT_EQ(man.err, "");
    const std::string manText = std::regex_replace(ReadBytes(manPath), std::regex(R"(\\-)"), "-");
    const std::string help = scheduled::HelpText();
    const std::regex option(R"((^|[ ,])(--?[a-z]+(?:-[a-z]+)*))");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it) {
        // The option as a word of its own: "-q" within "--quiet" is not "-q".
        const std::regex word("(^|[^-a-z])" + (*it)[2].str() + "($|[^-a-z])");
        EXPECT_TRUE(std::regex_search(manText, word)) << (*it)[2];
    }
    const std::regex status(R"(\n  ([0-9]+)  )");
    int statuses = 0;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), status);
         it != std::sregex_iterator(); ++it, ++statuses) {
        EXPECT_NE(manText.find("\n.B " + (*it)[1].str() + "\n"), std::string::npos)
            << "exit status " << (*it)[1];
    }
    EXPECT_GT(statuses, 0);
}

// An installed program in a prefix it could write into (root's own) still writes nothing there:
// its state goes to the data folder, and its engine comes from its private folder.
TEST_F(Installed, EngineFromThePrivateFolderAndStateInTheDataFolderNotThePrefix) {
    TestServer server;
    ProxyEnvironment proxy(server);
    TodayService service(server);
    service.SetResults({{"http://one.example/", "http://alpha.example/", "http://two.example/"}});
    const std::string home = scratch_.Path("home");
    const std::string data = home + "/.local/share/placewatch/";
    fs::create_directories(data);
    WriteBytes(data + "mode2.dat", kOneSite);
    WriteBytes(data + "Placewatch.ini", "[Search]\r\nPauseMin=0\r\nPauseMax=0\r\n");
    // The installed helper's place holds the testing helper, which trusts the loopback service's
    // https as the user's helper trusts the real service's.
    const std::string helper = At("libexec/placewatch/placewatch-browser");
    ASSERT_TRUE(Exists(helper));
    fs::copy_file(PLACEWATCH_TESTING_HELPER, helper, fs::copy_options::overwrite_existing);
    const auto before = Tree(prefix_);

    const Outcome run = RunProgram(scratch_, At("bin/Placewatch"), {"--track"},
                                   HeadlessEnvironment({"HOME=" + home, "XDG_DATA_HOME"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              "alpha.example\tred\t2\t2\t" + platform::ShortDateToday() + "\tnew");
    EXPECT_EQ(service.BrowserRequests(), 1);
    EXPECT_EQ(Tree(prefix_), before);
    EXPECT_NE(ReadBytes(data + "mode2.dat"), kOneSite);
    for (const char* kept : {"Placewatch.history", "Placewatch.lock", "Placewatch.web"})
        EXPECT_TRUE(Exists(data + kept)) << kept;
}

// HOME empty or relative names no folder: the installed program goes by the user database's home
// instead, and never by a folder relative to wherever it was started.
TEST_F(Installed, AnEmptyOrRelativeHomeGoesByTheUsersOwnHome) {
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(user->pw_dir[0], '/');
    const std::string expected =
        "State folder: " + std::string(user->pw_dir) + "/.local/share/placewatch/";
    const std::string here = fs::current_path().string();
    for (const std::vector<std::string>& env :
         {std::vector<std::string>{"HOME=", "XDG_DATA_HOME"},
          std::vector<std::string>{"HOME=relative/home", "XDG_DATA_HOME=relative/data"},
          std::vector<std::string>{"HOME=.", "XDG_DATA_HOME="}}) {
        SCOPED_TRACE(env[0]);
        const Outcome help =
            RunProgram(scratch_, At("bin/Placewatch"), {"--help"}, HeadlessEnvironment(env));
        EXPECT_EQ(help.status, 0) << help.err;
        std::string last = help.out.substr(0, help.out.size() - 1);
        last = last.substr(last.rfind('\n') + 1);
        EXPECT_EQ(last, expected);
    }
    EXPECT_FALSE(Exists(here + "/relative"));
    EXPECT_FALSE(Exists(here + "/.local"));
}

// ---- The window ----------------------------------------------------------------------------

using DesktopWindow = WindowTest;

TEST_F(DesktopWindow, ItsIconIsTheInstalledPictureAndItsEntryItsOwn) {
    QSvgRenderer picture(QString::fromStdString(kSource + "/data/placewatch.svg"));
    ASSERT_TRUE(picture.isValid());
    TForm1& form = Start();
    const QIcon icon = form.Widget()->window()->windowIcon();
    // The sizes a desktop chooses from, each drawn from the picture when first asked for.
    QList<QSize> offered;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) offered.append(QSize(size, size));
    EXPECT_EQ(icon.availableSizes(), offered);
    for (const int size : {16, 32, 48, 256}) {
        QImage expected(size, size, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        QPainter painter(&expected);
        picture.render(&painter);
        painter.end();
        const QImage shown = icon.pixmap(size, size).toImage().convertToFormat(expected.format());
        EXPECT_EQ(shown, expected) << size;
    }
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), kAppId);
}

TEST_F(DesktopWindow, TheCopyrightLinesTooltipNamesTheStateFolder) {
    TForm1& form = Start();
    QWidget* label = form.Label7->Widget();
    const QPoint inside(2, 2);
    QHelpEvent hover(QEvent::ToolTip, inside, label->mapToGlobal(inside));
    QApplication::sendEvent(label, &hover);
    ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
    EXPECT_EQ(QToolTip::text().toStdString(), "State folder: " + folder_);
    QToolTip::hideText();
}

TEST_F(DesktopWindow, AStateFolderThatCannotBeMadeIsSaidAndNothingStarts) {
    WriteBytes(StatePath("file"), "in the way");
    const std::string folder = StatePath("file/placewatch");
    base::SetStateFolderForTesting(folder);
    const std::string said = "Cannot create folder " + folder + ": Not a directory.";
    std::ostringstream err;
    EXPECT_FALSE(app::PrepareStateFolder(false, err));
    EXPECT_EQ(dialogs_.Errors(), std::vector<std::string>{said});
    EXPECT_EQ(err.str(), "");
    EXPECT_FALSE(app::PrepareStateFolder(true, err));
    EXPECT_EQ(err.str(), "Placewatch: " + said + "\n");
    EXPECT_EQ(ReadBytes(StatePath("file")), "in the way");
}

// ---- Where the state goes, for an ordinary user ----------------------------------------------

// As the tests' own user, or as nobody when the tests run as root: folders are the user's own or
// closed to them, the way a user finds them.
class AsUser : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        const auto user = FindOrdinaryUser(&why);
        if (!user) GTEST_SKIP() << "no ordinary user to run as: " << why;
        user_ = *user;
        // The user must reach into the scratch folder; what is in it says what they may write.
        fs::permissions(scratch_.Dir(), fs::perms(0755));
        home_ = OwnFolder("home");
    }
    void TearDown() override {
        for (const std::string& folder : closed_) ::chmod(folder.c_str(), 0755);
    }

    // A folder of the user's own.
    std::string OwnFolder(const std::string& name) {
        const std::string folder = scratch_.Path(name);
        fs::create_directories(folder);
        Own(folder);
        ::chmod(folder.c_str(), 0700);
        return folder;
    }
    // A folder the user may read but not write into, holding a copy of the program.
    std::string ClosedProgramFolder(const std::string& name, const char* stateFile = nullptr) {
        const std::string folder = scratch_.Path(name);
        fs::create_directories(folder);
        fs::copy_file(PLACEWATCH_BINARY, folder + "/Placewatch");
        if (stateFile) WriteBytes(folder + "/" + stateFile, kOneSite);
        Close(folder);
        return folder + "/";
    }
    void Close(const std::string& folder) {
        // The tests' own folders are root's when the program runs as nobody.
        ::chmod(folder.c_str(), user_.switched ? 0755 : 0555);
        closed_.push_back(folder);
    }
    void Own(const std::string& path) {
        if (user_.switched) {
            EXPECT_EQ(::chown(path.c_str(), user_.uid, user_.gid), 0) << path;
        }
    }
    void PutOwn(const std::string& path, const std::string& bytes) {
        WriteBytes(path, bytes);
        Own(path);
    }

    Outcome Run(const std::string& program, std::vector<std::string> args,
                std::vector<std::string> env) {
        env.push_back("HOME=" + home_);
        for (const char* unset : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const bool given = std::any_of(env.begin(), env.end(), [unset](const std::string& v) {
                return v.rfind(std::string(unset) + "=", 0) == 0;
            });
            if (!given) env.push_back(unset);
        }
        return RunProgram(scratch_, program, std::move(args), HeadlessEnvironment(env), &user_);
    }

    // The user's data folder when XDG_DATA_HOME is not set.
    std::string DataFolder() const { return home_ + "/.local/share/placewatch/"; }

    ScratchFolder scratch_;
    OrdinaryUser user_;
    std::string home_;
    std::vector<std::string> closed_;
};

TEST_F(AsUser, HelpNamesTheFolderItsStateGoesTo) {
    struct Case {
        const char* what;
        bool closed;
        const char* stateFile;
        std::optional<std::string> xdgDataHome;  // relative to the scratch folder
        const char* expected;  // "=" the program's folder, "data" the data folder, else scratch
    };
    const Case cases[] = {
        {"a folder the user may write into", false, nullptr, std::nullopt, "="},
        {"a read-only folder", true, nullptr, std::nullopt, "data"},
        {"a read-only folder, XDG_DATA_HOME set", true, nullptr, "xdg", "xdg/placewatch/"},
        {"a read-only folder, XDG_DATA_HOME relative", true, nullptr, "=xdg", "data"},
        {"a read-only folder that holds the sites", true, "mode2.dat", std::nullopt, "="},
        {"a read-only folder that holds the settings", true, "Placewatch.ini", "xdg", "="},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "case" + std::to_string(n++);
        std::string program;
        if (c.closed) {
            program = ClosedProgramFolder(name, c.stateFile);
        } else {
            program = OwnFolder(name) + "/";
            fs::copy_file(PLACEWATCH_BINARY, program + "Placewatch");
        }
        std::vector<std::string> env;
        if (c.xdgDataHome) {
            // "=xdg" stands for the relative path itself.
            const std::string& xdg = *c.xdgDataHome;
            env.push_back("XDG_DATA_HOME=" + (xdg[0] == '=' ? xdg.substr(1) : scratch_.Path(xdg)));
        }
        const Outcome help = Run(program + "Placewatch", {"--help"}, env);
        EXPECT_EQ(help.status, 0) << c.what << help.err;
        const std::string expected = std::string(c.expected) == "=" ? program
                                     : std::string(c.expected) == "data"
                                         ? DataFolder()
                                         : scratch_.Path(c.expected);
        EXPECT_EQ(FolderNamedBy(help), expected) << c.what;
    }
    // Naming a folder makes none.
    EXPECT_FALSE(Exists(home_ + "/.local"));
    EXPECT_FALSE(Exists(scratch_.Path("xdg")));
}

TEST_F(AsUser, ARunFromAReadOnlyFolderKeepsItsStateInTheUsersOwnDataFolder) {
    TestServer server;
    ProxyEnvironment proxy(server);
    server.SetDefault(SitePage("alpha.example", 4));
    const std::string program = ClosedProgramFolder("program");

    // The first start makes the data folder, the user's alone, with the folders above it; with
    // no site to check yet, the run says so.
    const Outcome first = Run(program + "Placewatch", {"--track"}, {});
    EXPECT_EQ(first.status, 2) << first.err;
    for (const std::string& folder :
         {home_ + "/.local", home_ + "/.local/share", home_ + "/.local/share/placewatch"}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
        EXPECT_EQ(st.st_uid, user_.uid) << folder;
    }
    EXPECT_EQ(FolderEntries(DataFolder()), std::vector<std::string>{"Placewatch.lock"});

    // The sites a user moved there are checked and stored there.
    PutOwn(DataFolder() + "mode2.dat", kOneSite);
    const Outcome run = Run(program + "Placewatch", {"--track"}, {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              "alpha.example\tred\t4\t4\t" + platform::ShortDateToday() + "\tnew");
    EXPECT_EQ(FolderEntries(DataFolder()),
              (std::vector<std::string>{"Placewatch.history", "Placewatch.lock", "mode2.dat"}));
    EXPECT_NE(ReadBytes(DataFolder() + "mode2.dat").find("\r\n4\r\n4\r\n"), std::string::npos);
    EXPECT_EQ(FolderEntries(program), std::vector<std::string>{"Placewatch"});
}

TEST_F(AsUser, ADataFolderThatCannotBeMadeEndsTheRunBeforeAnythingIsWritten) {
    const std::string program = ClosedProgramFolder("program");
    const std::string closedHome = scratch_.Path("closed-home");
    fs::create_directories(closedHome);
    Close(closedHome);
    WriteBytes(scratch_.Path("file"), "in the way");
    struct Case {
        std::vector<std::string> env;
        std::string folder;
        const char* why;
    };
    const Case cases[] = {
        {{"HOME=" + closedHome, "XDG_DATA_HOME"},
         closedHome + "/.local/share/placewatch",
         "Permission denied"},
        {{"HOME=" + home_, "XDG_DATA_HOME=" + scratch_.Path("file")},
         scratch_.Path("file/placewatch"),
         "Not a directory"},
    };
    for (const Case& c : cases) {
        const Outcome run = RunProgram(scratch_, program + "Placewatch", {"--track"},
                                       HeadlessEnvironment(c.env), &user_);
        EXPECT_EQ(run.status, 2) << c.folder;
        EXPECT_EQ(run.err, "Placewatch: Cannot create folder " + c.folder + ": " + c.why + ".\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(FolderEntries(closedHome).empty());
    EXPECT_EQ(ReadBytes(scratch_.Path("file")), "in the way");
    EXPECT_EQ(FolderEntries(program), std::vector<std::string>{"Placewatch"});
}

// ---- make run and make clean -------------------------------------------------------------------

// `make run` on the last build, in a scratch run folder and with scratch build folders for
// `make clean`, so the tests' own build stays.
TEST(MakeRun, KeepsItsStateInTheRunFolderWhichMakeCleanLeaves) {
    ScratchFolder scratch;
    TestServer server;
    ProxyEnvironment proxy(server);
    server.SetDefault(SitePage("alpha.example", 3));
    const std::string run = scratch.Path("run");
    auto make = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--no-print-directory", "-C", kSource});
        return RunTool(scratch, "make", args);
    };
    auto makeRun = [&](const std::string& args = "--track") {
        return make({"run-built", "BUILD=" + kBuild, "RUN=" + run, "RUN_ARGS=" + args});
    };

    // No site yet, which --track would refuse.
    const Outcome first = makeRun("--version");
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("Placewatch keeps its state in " + run + "/\n"), std::string::npos)
        << first.out;
    EXPECT_EQ(ReadBytes(run + "/Placewatch"), ReadBytes(PLACEWATCH_BINARY));
    EXPECT_TRUE(Exists(run + "/placewatch-browser"));
    WriteBytes(run + "/mode2.dat", kOneSite);
    const Outcome checked = makeRun();
    EXPECT_EQ(checked.status, 0) << checked.err;
    const std::string stored = ReadBytes(run + "/mode2.dat");
    EXPECT_NE(stored.find("\r\n3\r\n3\r\n"), std::string::npos) << stored;

    std::vector<std::string> builds;
    for (const char* name : {"build", "build-asan", "build-fuzz"}) {
        builds.push_back(scratch.Path(name));
        fs::create_directories(builds.back());
        WriteBytes(builds.back() + "/build.ninja", "");
    }
    const Outcome clean = make({"clean", "BUILD=" + builds[0], "BUILD_ASAN=" + builds[1],
                                "BUILD_FUZZ=" + builds[2], "RUN=" + run});
    EXPECT_EQ(clean.status, 0) << clean.err;
    for (const std::string& build : builds) EXPECT_FALSE(Exists(build)) << build;
    EXPECT_EQ(ReadBytes(run + "/mode2.dat"), stored);
    EXPECT_TRUE(Exists(run + "/Placewatch.history"));

    // The next run replaces the program and goes on from the stored state: the best stays 3.
    server.SetDefault(SitePage("alpha.example", 5));
    const Outcome again = makeRun();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("alpha.example\tred\t5\t3\t"), std::string::npos) << again.out;
}

// ---- The Debian package ------------------------------------------------------------------------

TEST_F(AsUser, PackageUnpackedIntoAScratchRootRunsWithItsStateInTheUsersDataFolder) {
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "file"})
        if (Tool(tool).empty())
            GTEST_SKIP() << tool
                         << " is missing: the Debian package cannot be built here "
                            "(scripts/install-deps.sh installs it)";
    const std::string packages = scratch_.Path("packages");
    const Outcome cpack =
        RunTool(scratch_, PLACEWATCH_CPACK,
                {"-G", "DEB", "--config", kBuild + "/CPackConfig.cmake", "-B", packages}, true);
    ASSERT_EQ(cpack.status, 0) << cpack.out << cpack.err;
    const std::vector<std::string> made = FolderEntries(packages);
    const auto found = std::find_if(made.begin(), made.end(), [](const std::string& name) {
        return name.rfind("placewatch_" PLACEWATCH_VERSION "_", 0) == 0 && name.size() > 4 &&
               name.substr(name.size() - 4) == ".deb";
    });
    ASSERT_NE(found, made.end()) << cpack.out;
    const std::string deb = packages + "/" + found->substr(0, found->size() - 4);

    // Everything in /usr, as the install lays it out, and nothing else.
    const Outcome contents = RunTool(scratch_, "dpkg-deb", {"--contents", deb + ".deb"});
    std::map<std::string, unsigned> listed;
    std::istringstream lines(contents.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("drwxr-xr-x ", 0) == 0) continue;
        EXPECT_NE(line[0], 'd') << "a folder not open to every user: " << line;
        // A link is listed with its target, which the install's own link names.
        if (line[0] == 'l') {
            EXPECT_NE(line.find("./usr/bin/placewatch -> Placewatch"), std::string::npos) << line;
            line = line.substr(0, line.find(" -> "));
        }
        const std::string mode = line.substr(1, 9);
        unsigned bits = 0;
        for (std::size_t i = 0; i < 9; ++i) bits |= (mode[i] != '-') ? (0400u >> i) : 0;
        listed[line.substr(line.find("./usr/") + 6)] = bits;
    }
    EXPECT_EQ(listed, kLayout);
    // Its dependencies were read off the shared libraries, the engine's process among them.
    const Outcome fields =
        RunTool(scratch_, "dpkg-deb", {"--field", deb + ".deb", "Package", "Version", "Depends"});
    EXPECT_NE(fields.out.find("Package: placewatch\n"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("Version: " PLACEWATCH_VERSION "\n"), std::string::npos);
    for (const char* needed : {"libc6 ", "libqt6core6 ", "libqt6svg6 ", "libcurl4 ",
                               "libsqlite3-0 ", "libqt6webenginecore6-bin ", "libqt6charts6 "})
        EXPECT_NE(fields.out.find(needed), std::string::npos) << needed << " in " << fields.out;

    const std::string root = scratch_.Path("root");
    const Outcome unpack = RunTool(scratch_, "dpkg", {"-x", deb + ".deb", root});
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    EXPECT_EQ(KeyOf(ReadBytes(root + "/usr/share/applications/" + kAppId + ".desktop"), "Exec"),
              "/usr/bin/Placewatch");

    TestServer server;
    ProxyEnvironment proxy(server);
    server.SetDefault(SitePage("alpha.example", 2));
    const std::string program = root + "/usr/bin/Placewatch";
    // With no site yet the run says so, and the data folder is made.
    const Outcome first = Run(program, {"--track"}, {});
    EXPECT_EQ(first.status, 2) << first.err;
    PutOwn(DataFolder() + "mode2.dat", kOneSite);
    const Outcome run = Run(program, {"--track"}, {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              "alpha.example\tred\t2\t2\t" + platform::ShortDateToday() + "\tnew");
    EXPECT_EQ(FolderEntries(DataFolder()),
              (std::vector<std::string>{"Placewatch.history", "Placewatch.lock", "mode2.dat"}));
    std::map<std::string, unsigned> unpacked = Tree(root + "/usr");
    EXPECT_EQ(unpacked, kLayout);
}
