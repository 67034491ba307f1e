// Many addresses for the service to see: the proxy list's lines, the turn with each proxy's own
// pause and its rest, and a tracking run through proxies of our own (loopback servers), whose
// lines name a proxy by its host and never give away its password.
#include <filesystem>
#include <sstream>

#include "browser/ProxyTurns.h"
#include "scheduled/CommandLine.h"
#include "scheduled/ScheduledRun.h"
#include "support/SearchService.h"
#include "support/UserInput.h"
#include "support/WindowFixture.h"
#include "text/ProxyList.h"

using namespace testsupport;
using namespace std::chrono_literals;

// ---- The list -----------------------------------------------------------------------------------

TEST(ProxyList, ReadsOneProxyALineAndRefusesABadLineByItsNumber) {
    const text::ProxyListReading good = text::ReadProxyList(
        "# mine\n"
        "http://127.0.0.1:3128\n"
        "\n"
        "  socks5://me:s3cret@proxy.example:1080   # the office\r\n"
        "http://[::1]:8080/\n"
        "http://user:p%40ss@host.example:80");
    EXPECT_EQ(good.error, "");
    EXPECT_EQ(
        good.proxies,
        (std::vector<text::ProxyEntry>{
            {"http://127.0.0.1:3128", "127.0.0.1", 3128, "http://127.0.0.1:3128"},
            {"socks5://me:s3cret@proxy.example:1080", "proxy.example", 1080,
             "socks5://proxy.example:1080"},
            {"http://[::1]:8080/", "[::1]", 8080, "http://[::1]:8080"},
            {"http://user:p%40ss@host.example:80", "host.example", 80, "http://host.example:80"}}));
    struct Case {
        std::string text;
        int line;
    };
    const std::vector<Case> bad = {
        {"http://a.example:1\nftp://b.example:21\n", 2},
        {"\n\nproxy.example:3128", 3},
        {"http://a.example", 1},
        {"http://a.example:0", 1},
        {"http://a.example:65536", 1},
        {"http://a.example:80x", 1},
        {"http://:80", 1},
        {"http://user:pw@:80", 1},
        {"http://a.example:80/path", 1},
        {"http://a b.example:80", 1},
        {"http://[::1:80", 1},
        {"# only a comment\n\n", 0},
        {"", 0},
    };
    for (const Case& c : bad) {
        const text::ProxyListReading r = text::ReadProxyList(c.text);
        EXPECT_NE(r.error, "") << c.text;
        EXPECT_EQ(r.badLine, c.line) << c.text;
        EXPECT_TRUE(r.proxies.empty()) << c.text;
    }
    // A refused line is never quoted: it may hold a password.
    EXPECT_EQ(text::ReadProxyList("ftp://me:s3cret@a.example:21").error.find("s3cret"),
              std::string::npos);
}

// ---- The turn -----------------------------------------------------------------------------------

namespace {

std::vector<text::ProxyEntry> Proxies(int n) {
    std::vector<text::ProxyEntry> list;
    for (int i = 0; i < n; ++i)
        list.push_back({"http://p" + std::to_string(i) + ".example:80",
                        "p" + std::to_string(i) + ".example", 80, ""});
    return list;
}

using Clock = browser::ProxyTurns::Clock;

}  // namespace

TEST(ProxyTurns, GoesRoundWithAPauseOfEachProxysOwn) {
    browser::ProxyTurns turns(Proxies(3), {1, 1}, 60min, 7);
    const Clock::time_point t0{};
    std::vector<std::size_t> order;
    // Three at once: each proxy's first request waits for nothing.
    for (int i = 0; i < 3; ++i) {
        const std::size_t p = *turns.Next(t0);
        EXPECT_EQ(turns.Wait(p, t0), Clock::duration::zero());
        turns.Started(p, t0);
        order.push_back(p);
    }
    // The fourth goes to the first again, after that one's own pause.
    const std::size_t fourth = *turns.Next(t0 + 100ms);
    order.push_back(fourth);
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 0}));
    EXPECT_EQ(turns.Wait(fourth, t0 + 100ms), 900ms);
    // The one free first is taken, whatever its place in the turn.
    turns.Started(0, t0 + 1s);
    turns.Started(1, t0 + 1200ms);
    turns.Started(2, t0 + 1100ms);
    EXPECT_EQ(turns.Next(t0 + 1300ms), 0u);
    EXPECT_EQ(turns.Wait(2, t0 + 1300ms), 800ms);
}

TEST(ProxyTurns, AChallengeOrThreeFailuresInARowRestAProxyAndTheOthersGoOn) {
    browser::ProxyTurns turns(Proxies(3), {0, 0}, 60min, 7);
    const Clock::time_point t0{};
    // Two failures, a success, two more: never three in a row.
    turns.Failed(0, t0);
    turns.Failed(0, t0);
    turns.Succeeded(0);
    turns.Failed(0, t0);
    turns.Failed(0, t0);
    EXPECT_FALSE(turns.Resting(0, t0));
    turns.Failed(0, t0);
    EXPECT_TRUE(turns.Resting(0, t0));
    turns.Challenged(2, t0 + 1min);
    EXPECT_EQ(turns.RestingAt(t0 + 1min), (std::vector<std::size_t>{0, 2}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(turns.Next(t0 + 1min), 1u);
        turns.Started(1, t0 + 1min);
    }
    turns.Challenged(1, t0 + 2min);
    EXPECT_EQ(turns.Next(t0 + 2min), std::nullopt);
    // Rested: each comes back an hour after it was rested.
    EXPECT_EQ(turns.Next(t0 + 60min), 0u);
    EXPECT_EQ(turns.RestingAt(t0 + 60min), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(turns.RestingAt(t0 + 62min), std::vector<std::size_t>{});
}

// ---- A run through proxies of our own
// --------------------------------------------------------------

namespace {

// One site with n keywords "k0" .. "kN-1", as mode2.dat holds it.
std::string OneSite(int n) {
    std::string text = "1\r\n1\r\nalpha.example\r\n2\r\n" + std::to_string(n) + "\r\n";
    for (int i = 0; i < n; ++i) text += "k" + std::to_string(i) + "\r\n";
    for (int i = 0; i < 3 * n; ++i) text += "\r\n";
    return text;
}

}  // namespace

class ProxyRun : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        for (int i = 0; i < 3; ++i) {
            proxies_.push_back(std::make_unique<TestServer>());
            proxies_.back()->SetDefault(SitePage("alpha.example", 2));
        }
    }
    // The list file, the first proxy with a user and a password.
    void WriteList(const std::string& extra = "") {
        std::string list = "# three of our own\n";
        for (std::size_t i = 0; i < proxies_.size(); ++i)
            list += "http://" + std::string(i == 0 ? "me:" + kPassword + "@" : "") +
                    "127.0.0.1:" + std::to_string(proxies_[i]->Port()) + "\n";
        WriteBytes(StatePath("proxies.txt"), list + extra);
    }
    void WriteSettings(const std::string& search) {
        WriteBytes(StatePath("Placewatch.ini"),
                   "[Main]\r\nMaxPageCount2=1\r\n[Search]\r\nProxies=proxies.txt\r\n" + search);
    }
    int Run() {
        out_.str("");
        err_.str("");
        return scheduled::RunScheduled(scheduled::ParseCommandLine({"--track"}), out_, err_);
    }
    std::vector<std::size_t> Counts() const {
        std::vector<std::size_t> counts;
        for (const auto& p : proxies_) counts.push_back(p->RequestCount());
        return counts;
    }

    const std::string kPassword = "s3cret-word";
    std::vector<std::unique_ptr<TestServer>> proxies_;
    std::ostringstream out_, err_;
};

TEST_F(ProxyRun, RequestsGoThroughTheProxiesInTurnEachWithItsOwnPause) {
    WriteList();
    WriteSettings("PauseMin=2\r\nPauseMax=2\r\n");
    WriteBytes(StatePath("mode2.dat"), OneSite(7));
    EXPECT_EQ(Run(), 0) << err_.str();
    EXPECT_EQ(Counts(), (std::vector<std::size_t>{3, 2, 2}));
    // The user's own proxy (http_proxy) saw nothing.
    EXPECT_EQ(server_->RequestCount(), 0u);
    // The first request through each went at once; each later one waited its proxy's pause, which
    // the requests through the others had not used up.
    ASSERT_EQ(pauses_.size(), 4u);
    for (unsigned pause : pauses_) {
        EXPECT_LE(pause, 2000u);
        EXPECT_GT(pause, 1000u);
    }
    // The proxy's credentials went to the proxy alone.
    EXPECT_EQ(HeaderValue(proxies_[0]->Requests()[0], "Proxy-Authorization"),
              "Basic bWU6czNjcmV0LXdvcmQ=");
    std::istringstream lines(out_.str());
    std::string line;
    std::getline(lines, line);
    EXPECT_TRUE(line.ends_with("\tnew\tproxy 127.0.0.1")) << line;
    EXPECT_NE(out_.str().find("1 site, 7 of 7 keywords checked, through 3 proxies.\n"),
              std::string::npos)
        << out_.str();
}

TEST_F(ProxyRun, AChallengedOrFailingProxyRestsAndTheRunGoesOnThroughTheOthers) {
    WriteList();
    // Equal pauses: the proxy free first is the one used longest ago.
    WriteSettings("PauseMin=1\r\nPauseMax=1\r\n");
    WriteBytes(StatePath("mode2.dat"), OneSite(6));
    proxies_[1]->SetDefault(Page(ChallengePage()));
    proxies_[2]->SetDefault(Reset());
    EXPECT_EQ(Run(), 0) << err_.str();
    // The challenge rested the second at once; the third rested after its third failure.
    EXPECT_EQ(Counts(), (std::vector<std::size_t>{6, 1, 3}));
    EXPECT_NE(out_.str().find("6 of 6 keywords checked, through 3 proxies (resting: 127.0.0.1, "
                              "127.0.0.1).\n"),
              std::string::npos)
        << out_.str();
}

TEST_F(ProxyRun, AnUnattendedRunEndsWithStatusFourOnlyWhenEveryProxyRests) {
    WriteList();
    WriteSettings("ProxyRest=5\r\n");
    WriteBytes(StatePath("mode2.dat"), OneSite(3));
    for (auto& p : proxies_) p->SetDefault(Page(ChallengePage()));
    EXPECT_EQ(Run(), scheduled::kAskedForPerson);
    EXPECT_EQ(Counts(), (std::vector<std::size_t>{1, 1, 1}));
    EXPECT_NE(
        err_.str().find("Placewatch: Every proxy rests after a challenge or three failures in "
                        "a row: the run ended at the keyword \"k0\" of alpha.example"),
        std::string::npos)
        << err_.str();
}

TEST_F(ProxyRun, ABadLineInTheListRunsNothingAndSaysWhereItIs) {
    WriteList("socks4://127.0.0.1:1080\n");
    WriteSettings("");
    WriteBytes(StatePath("mode2.dat"), OneSite(2));
    EXPECT_EQ(Run(), scheduled::kBadInput);
    EXPECT_EQ(Counts(), (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_NE(err_.str().find("The proxy list " + StatePath("proxies.txt") +
                              ", line 5: a proxy starts with http:// or socks5://"),
              std::string::npos)
        << err_.str();
    // A list that is not there is said as plainly.
    std::filesystem::remove(StatePath("proxies.txt"));
    EXPECT_EQ(Run(), scheduled::kBadInput);
    EXPECT_NE(err_.str().find("Cannot open file " + StatePath("proxies.txt")), std::string::npos)
        << err_.str();
    EXPECT_EQ(Counts(), (std::vector<std::size_t>{0, 0, 0}));
}

// The password is the proxy's alone: no line, no reason, no history holds it.
TEST_F(ProxyRun, APasswordIsKeptOutOfEveryOutput) {
    WriteList("http://me:" + kPassword + "@127.0.0.1:" + std::to_string(ClosedPort()) + "\n");
    WriteSettings("");
    WriteBytes(StatePath("mode2.dat"), OneSite(4));
    proxies_[0]->SetDefault(Reset());
    proxies_[1]->SetDefault(Reset());
    proxies_[2]->SetDefault(Reset());
    // Each keyword's three failures go round the four: three rounds rest them all.
    EXPECT_EQ(Run(), scheduled::kAskedForPerson);
    std::string everything = out_.str() + err_.str();
    for (const std::string& name : scratch_.Entries())
        if (std::filesystem::is_regular_file(StatePath(name)) && name != "proxies.txt")
            everything += ReadBytes(StatePath(name));
    for (const auto& shown : dialogs_.Shown()) everything += shown.text;
    EXPECT_NE(everything.find("through the proxy 127.0.0.1"), std::string::npos) << everything;
    EXPECT_EQ(everything.find(kPassword), std::string::npos);
    EXPECT_EQ(everything.find("me:"), std::string::npos);
}

// The window says what is wrong with the list at start, and its checks fail with it rather than
// go out from the user's own address.
TEST_F(ProxyRun, TheWindowWithABadListChecksNothing) {
    WriteList("http://a.example:80/path\n");
    WriteSettings("");
    TForm1& form = Start();
    const std::string where = "The proxy list " + StatePath("proxies.txt") + ", line 5";
    ASSERT_EQ(dialogs_.Errors().size(), 1u);
    EXPECT_EQ(dialogs_.Errors()[0].rfind(where, 0), 0u) << dialogs_.Errors()[0];
    dialogs_.ClearShown();
    form.ComboBox1->SetText("k");
    form.ComboBox2->SetText("alpha.example");
    Click(*form.Button1);
    ASSERT_EQ(dialogs_.Messages().size(), 1u);
    EXPECT_EQ(dialogs_.Messages()[0].rfind("Error!", 0), 0u);
    EXPECT_NE(dialogs_.Messages()[0].find(where), std::string::npos) << dialogs_.Messages()[0];
    EXPECT_EQ(Counts(), (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(server_->RequestCount(), 0u);
}
