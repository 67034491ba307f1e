// How the result-link extractor scales: against one lower-casing copy of the same page, with page
// size, and with the number of label closes it has to rewrite; what reading a whole page costs
// where the old anchors hold its links (nothing beyond them), and where today's titles do; and the
// reader of titles against the classic extractor on the same page. Every ratio is of the medians
// of interleaved rounds. Exits 1 when a ratio is exceeded.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "base/Classes.h"
#include "base/CodePage.h"
#include "text/GoogleUtils.h"

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

// Result blocks in the two anchor styles, with mixed-case markup, blanks, snippets and 1252
// letters.
std::string ResultPage(std::size_t size) {
    std::string page = "<HTML><HEAD><TITLE>Results</TITLE></HEAD><BODY>\n";
    for (int i = 0; page.size() < size; ++i) {
        const std::string n = std::to_string(i);
        if (i % 3 == 0) {
            page += "<div class=g><span class=t><font size=-1><b>Label " + n +
                    "]</B></FONT></SPAN><A HREF=/url?q=http://site" + n +
                    ".test/page.html&amp;sa=U class=l>Caf\xE9 Page " + n + "</A></div>\n";
        } else {
            page += "<p><a href=\"http://www.site" + n + ".test/docs/Item" + n +
                    ".html\" class=l>Title Number " + n + "</a><br><font size=-1>Snippet with " +
                    "Some Words and MORE words to fill a line of the result, " + n +
                    " \xC9t\xE9 <b>keyword</b> ...</font><br>\n";
        }
    }
    page.resize(size);
    return page;
}

// Today's result blocks: titles inside their anchors in div.g, sitelinks, snippets, ads and the
// other blocks, the pagination.
std::string TitledPage(std::size_t size) {
    std::string page =
        "<!doctype html><html><head><title>k</title></head><body><div id=\"rcnt\">"
        "<div id=\"center_col\"><div id=\"tads\"><a href=\"http://ad.test/\"><div "
        "role=\"heading\">Ad</div></a></div><div id=\"search\"><div id=\"rso\">\n";
    const std::string tail =
        "</div></div></div></div><div role=\"navigation\"><table><tr>"
        "<td>1</td><td><a href=\"/search?q=k&amp;start=10\">2</a></td>"
        "</tr></table></div></body></html>";
    for (int i = 0; page.size() + tail.size() < size; ++i) {
        const std::string n = std::to_string(i);
        page += "<div class=\"g\"><div class=\"yuRUbf\"><a href=\"https://www.site" + n +
                ".test/docs/Item" + n + ".html\" data-ved=\"2ahUKE" + n +
                "\"><br><h3 class=\"LC20lb\">Title Number " + n + "</h3><div><cite>www.site" + n +
                ".test &rsaquo; docs</cite></div></a></div>"
                "<div class=\"VwiC3b\"><span>Snippet with Some Words and MORE words to fill a "
                "line of the result, " +
                n + " \xC9t\xE9 <em>keyword</em> ...</span></div>";
        if (i % 5 == 0)
            page += "<table><tr><td><h3><a href=\"https://www.site" + n +
                    ".test/about\">About</a></h3></td></tr></table>";
        page += "</div>\n";
        if (i % 7 == 3)
            page += "<div class=\"related-question-pair\"><div role=\"button\">Why " + n +
                    "?</div></div>\n";
    }
    return page + tail;
}

// Nothing but label closes to rewrite, each followed by a short link.
std::string ClosesPage(int closes) {
    std::string page;
    for (int i = 0; i < closes; ++i)
        page += "x]</b></font></span><a href=/r" + std::to_string(i % 1000) + ">r</a> ";
    return page;
}

const std::string& Page(std::size_t size) {
    static std::map<std::size_t, std::string> pages;
    auto& page = pages[size];
    if (page.empty()) page = ResultPage(size);
    return page;
}

const std::string& Titled(std::size_t size) {
    static std::map<std::size_t, std::string> pages;
    auto& page = pages[size];
    if (page.empty()) page = TitledPage(size);
    return page;
}

// The same blocks with their text in Cyrillic UTF-8, as under a UTF-8 locale every page byte
// outside ASCII goes through the case table of its character.
std::string CyrillicPage(std::size_t size) {
    const std::string words = "\xD0\x9A\xD0\xBE\xD1\x84\xD0\xB5 \xD0\x98 \xD0\xA7\xD0\xB0\xD0\xB9 ";
    std::string page = "<HTML><HEAD><TITLE>Results</TITLE></HEAD><BODY>\n";
    for (int i = 0; page.size() < size; ++i) {
        const std::string n = std::to_string(i);
        page += "<p><a href=\"http://www.site" + n + ".test/docs/Item" + n + ".html\" class=l>" +
                words + n + "</a><br><font size=-1>" + words + words + words + n + " " + words +
                "<b>" + words + "</b> ...</font><br>\n";
    }
    page.resize(size);
    return page;
}

const std::string& Cyrillic() {
    static const std::string page = CyrillicPage(kMiB);
    return page;
}

// The page read under the code page of the range: 1252 for a reference, UTF-8.
class CodePageScope {
public:
    explicit CodePageScope(int codePage) { base::SetActiveCodePage(codePage); }
    ~CodePageScope() { base::SetActiveCodePage(1252); }
};

void BM_ExtractCyrillic(benchmark::State& state) {
    CodePageScope scope(static_cast<int>(state.range(0)));
    const std::string& page = Cyrillic();
    base::TStringList links;
    for (auto _ : state) benchmark::DoNotOptimize(ExtractResultLinks(page, links));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.counters["links"] = links.Count();
}

const std::string& Closes(int closes) {
    static std::map<int, std::string> pages;
    auto& page = pages[closes];
    if (page.empty()) page = ClosesPage(closes);
    return page;
}

void BM_LowerCopy(benchmark::State& state) {
    const std::string& page = Page(static_cast<std::size_t>(state.range(0)) * kMiB);
    for (auto _ : state) {
        std::string copy = page;
        base::CharLowerBuffA(copy.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_Extract(benchmark::State& state) {
    const std::string& page = Page(static_cast<std::size_t>(state.range(0)) * kMiB);
    base::TStringList links;
    for (auto _ : state) benchmark::DoNotOptimize(ExtractResultLinks(page, links));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.counters["links"] = links.Count();
}

// A whole page as the scan reads it, where the old anchors hold the links: nothing else is read.
void BM_ReadClassicPage(benchmark::State& state) {
    const std::string& page = Page(static_cast<std::size_t>(state.range(0)) * kMiB);
    base::TStringList links;
    for (auto _ : state) benchmark::DoNotOptimize(text::ReadResultPage(page, "", links).count);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// The classic extractor over a page of today's titles, where it finds nothing: the reference the
// reader of titles is held to.
void BM_ExtractTitledPage(benchmark::State& state) {
    const std::string& page = Titled(static_cast<std::size_t>(state.range(0)) * kMiB);
    base::TStringList links;
    for (auto _ : state) benchmark::DoNotOptimize(ExtractResultLinks(page, links));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// The reader of titles alone, on the same page.
void BM_ReadTitles(benchmark::State& state) {
    const std::string& page = Titled(static_cast<std::size_t>(state.range(0)) * kMiB);
    std::size_t links = 0;
    for (auto _ : state) {
        const auto read = text::ReadTitledResults(page, "www.google.com");
        links = read.links.size();
        benchmark::DoNotOptimize(links);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.counters["links"] = static_cast<double>(links);
}

// Ends that close nothing, under nesting as deep as the reader keeps: each must cost what any
// other tag does, not a look down every open element.
void BM_ReadStrayEnds(benchmark::State& state) {
    static const std::string page = [] {
        std::string p;
        for (int i = 0; i < 4000; ++i) p += "<span>";
        while (p.size() < kMiB) p += "</b>";
        return p;
    }();
    for (auto _ : state)
        benchmark::DoNotOptimize(text::ReadTitledResults(page, "www.google.com").titles);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// A whole page of today's titles.
void BM_ReadTitledPage(benchmark::State& state) {
    const std::string& page = Titled(static_cast<std::size_t>(state.range(0)) * kMiB);
    base::TStringList links;
    for (auto _ : state) benchmark::DoNotOptimize(text::ReadResultPage(page, "", links).count);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.counters["links"] = links.Count();
}

void BM_ExtractCloses(benchmark::State& state) {
    const std::string& page = Closes(static_cast<int>(state.range(0)));
    base::TStringList links;
    for (auto _ : state) benchmark::DoNotOptimize(ExtractResultLinks(page, links));
    state.counters["links"] = links.Count();
}

// Several repetitions, interleaved so that a busy moment of the machine weighs on one round of
// each benchmark rather than on every round of one; the ratios use each one's median round. Each
// runs long enough for the big page's buffers to be reused, as they are when one scan reads page
// after page; the first touch of fresh memory is not the cost being measured.
BENCHMARK(BM_LowerCopy)->Arg(1)->Apply(bench::TimedRounds<0.05>);
BENCHMARK(BM_Extract)->Arg(1)->Apply(bench::TimedRounds<0.05>);
BENCHMARK(BM_Extract)->Arg(16)->Apply(bench::TimedRounds<0.15>);
BENCHMARK(BM_ReadClassicPage)->Arg(1)->Apply(bench::TimedRounds<0.05>);
BENCHMARK(BM_ExtractTitledPage)->Arg(1)->Apply(bench::TimedRounds<0.05, 9>);
BENCHMARK(BM_ReadTitles)->Arg(1)->Apply(bench::TimedRounds<0.05, 9>);
BENCHMARK(BM_ReadStrayEnds)->Apply(bench::TimedRounds<0.05>);
BENCHMARK(BM_ReadTitledPage)->Arg(1)->Apply(bench::TimedRounds<0.1>);
BENCHMARK(BM_ReadTitledPage)->Arg(16)->Apply(bench::TimedRounds<0.5>);
BENCHMARK(BM_ExtractCyrillic)->Arg(1252)->Arg(base::kUtf8CodePage)->Apply(bench::TimedRounds<0.05>);
BENCHMARK(BM_ExtractCloses)->Arg(10000)->Arg(100000)->Apply(bench::TimedRounds<0.1>);

void CheckBounds(bench::Verdict& verdict) {
    struct Limit {
        const char* what;
        const char* slow;
        const char* fast;
        double most;
    };
    // A quadratic close rewrite would be 100x for ten times the closes; allow noise above 10x.
    const Limit limits[] = {
        {"extract 1 MiB / lower-case copy 1 MiB", "BM_Extract/1", "BM_LowerCopy/1", 4.0},
        {"extract 16 MiB / extract 1 MiB", "BM_Extract/16", "BM_Extract/1", 20.0},
        {"100k closes / 10k closes", "BM_ExtractCloses/100000", "BM_ExtractCloses/10000", 15.0},
        {"read classic 1 MiB / extract 1 MiB", "BM_ReadClassicPage/1", "BM_Extract/1", 1.2},
        {"read titles 1 MiB / lower-case copy 1 MiB", "BM_ReadTitledPage/1", "BM_LowerCopy/1",
         40.0},
        {"read titles 16 MiB / read titles 1 MiB", "BM_ReadTitledPage/16", "BM_ReadTitledPage/1",
         20.0},
        {"reader 1 MiB / classic extractor, same page", "BM_ReadTitles/1", "BM_ExtractTitledPage/1",
         3.0},
        // A look down the open elements at every stray end would be a thousand times slower.
        {"reader, 1 MiB of stray ends / its titled page", "BM_ReadStrayEnds", "BM_ReadTitles/1",
         3.0},
    };
    for (const auto& limit : limits) {
        const double slow = verdict.rounds.Median(limit.slow);
        const double fast = verdict.rounds.Median(limit.fast);
        if (slow < 0 || fast < 0) continue;  // filtered out
        const double ratio = slow / fast;
        const bool within = ratio <= limit.most;
        std::printf("%-44s %6.2fx (at most %gx) %s\n", limit.what, ratio, limit.most,
                    within ? "ok" : "TOO SLOW");
        verdict.Check(within);
    }
    // The case table of every character costs, but a page stays a few milliseconds: the median
    // of the rounds under UTF-8 against those of the same page under 1252, interleaved with them.
    const double utf8 = verdict.rounds.Median("BM_ExtractCyrillic/65001");
    const double single = verdict.rounds.Median("BM_ExtractCyrillic/1252");
    if (utf8 > 0 && single > 0) {
        const double ratio = utf8 / single;
        const bool within = ratio <= 3.0;
        std::printf("%-42s %6.2fx (at most 3x, medians) %s\n",
                    "extract Cyrillic 1 MiB: UTF-8 / 1252", ratio, within ? "ok" : "TOO SLOW");
        verdict.Check(within);
    }
}

}  // namespace

bench::Program bench::ThisProgram() {
    return {
        .output = benchmark::ConsoleReporter::OO_Tabular,
        .setUp = [] { base::SetActiveCodePage(1252); },
        .bounds = CheckBounds,
    };
}
