// Input: the fields of a few checks, and a list of ranks. Each check is written to a fresh history
// and read back: the record, its settings, its failure, its links and their order, the blocks of
// its page come back byte for byte (a failed one without position, links and blocks), the export
// sees the same links with at most the one match marked, the time text reads back as the moment it
// was made from, and the compact ranks, their change from a base and the packs of link texts read
// back as they were written, while bytes that are no such list or pack are refused.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "history/HistoryExport.h"
#include "history/HistoryStore.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Up to the year 9999, the last one the text form holds.
    const std::int64_t moment = in.ConsumeIntegralInRange<std::int64_t>(0, 253402300799);
    const std::string time = history::FormatUtcIso(moment);
    Check(history::ParseUtcIso(time) == moment);

    history::HistoryStore store(":memory:");
    Check(store.Open());
    // The checks one by one, or all in one transaction as a scheduled run stores a site.
    const bool batch = in.ConsumeBool();
    if (batch) Check(store.BeginBatch());
    const std::string site = in.ConsumeRandomLengthString(64);
    const std::string keyword = in.ConsumeRandomLengthString(64);
    const int codePage = in.ConsumeIntegral<int>();
    std::vector<history::CheckRecord> written;
    const int checks = in.ConsumeIntegralInRange(1, 3);
    for (int c = 0; c < checks; ++c) {
        history::CheckRecord r;
        r.time =
            c == 0
                ? time
                : history::FormatUtcIso(in.ConsumeIntegralInRange<std::int64_t>(0, 253402300799));
        r.site = site;
        r.keyword = keyword;
        r.codePage = codePage;
        r.pages = in.ConsumeIntegral<int>();
        // One setting of a few, so checks of one keyword fall in one series or in several.
        if (in.ConsumeBool()) r.settings = {in.ConsumeRandomLengthString(3), "de", "mobile", ""};
        r.position = in.ConsumeIntegral<int>();
        r.matchLink = in.ConsumeRandomLengthString(64);
        const int links = in.ConsumeIntegralInRange(0, 120);
        for (int i = 0; i < links && in.remaining_bytes() > 0; ++i)
            r.links.push_back({in.ConsumeIntegral<int>(), in.ConsumeRandomLengthString(96)});
        std::optional<int> previous;
        if (in.ConsumeBool()) {
            r.failed = true;
            r.failure = in.ConsumeRandomLengthString(32);
        }
        if (in.ConsumeBool()) {
            text::PageFeatures features;
            features.present = in.ConsumeIntegral<std::uint16_t>();
            features.held = in.ConsumeIntegral<std::uint16_t>();
            features.ads = in.ConsumeIntegral<int>();
            features.links = {{text::PageFeature::LocalPack, in.ConsumeRandomLengthString(16)}};
            r.features = features;
        }
        Check(store.Add(r, &previous));
        // What is kept of a failure: its reason alone.
        if (r.failed) {
            r.position = 0;
            r.matchLink.clear();
            r.links.clear();
            r.features.reset();
        }
        // Of the blocks, the bits of those there are and no fewer ads than none; their links
        // were the scan's.
        if (r.features) {
            constexpr std::uint16_t kBlocks = (1u << text::kPageFeatureCount) - 1;
            r.features->present &= kBlocks;
            r.features->held &= kBlocks;
            r.features->ads = std::max(r.features->ads, 0);
            r.features->links.clear();
        }
        written.push_back(std::move(r));
    }
    if (batch) Check(store.CommitBatch());

    std::vector<history::CheckRecord> read;
    Check(store.Checks(site, keyword, codePage, read, true));
    Check(read.size() == written.size());
    // Oldest first, and in the order stored within one second.
    std::vector<const history::CheckRecord*> order;
    for (const auto& r : written) order.push_back(&r);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return a->time < b->time; });
    std::size_t links = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        history::CheckRecord want = *order[i];
        want.id = read[i].id;
        Check(read[i] == want);
        links += want.links.size();
    }

    // The export's walk sees the same links, check by check in the same order.
    std::vector<std::pair<const history::CheckRecord*, const history::ResultLink*>> flat;
    for (const auto& c : read)
        for (const auto& l : c.links) flat.push_back({&c, &l});
    std::size_t seen = 0;
    std::int64_t lastId = -1;
    int marks = 0;
    Check(store.ForEachLink(site, keyword, codePage, [&](const history::StoredLink& l) {
        Check(seen < flat.size());
        const auto [check, link] = flat[seen++];
        Check(l.check->id == check->id && l.check->time == check->time);
        Check(l.rank == link->rank && l.link == link->link);
        if (l.check->id != lastId) marks = 0;
        lastId = l.check->id;
        marks += l.matching ? 1 : 0;
        Check(marks <= 1);
        Check(!l.matching ||
              (check->position > 0 && l.rank == check->position && l.link == check->matchLink));
    }));
    Check(seen == links);
    // Another code page's keyword of the same bytes is another keyword.
    std::vector<history::CheckRecord> other;
    Check(store.Checks(site, keyword, codePage ^ 1, other));
    Check(other.empty());
    std::string csv;
    Check(history::ResultPagesCsv(store, site, {keyword}, codePage, csv));
    Check(csv.size() >= links * 20);
    std::vector<history::KeywordKey> keys;
    Check(store.Keywords(keys));
    Check(keys == std::vector<history::KeywordKey>{{site, keyword, codePage}});

    // Ranks of any values read back as written; the bytes left over as a list are read whole
    // or refused, never past their end.
    std::vector<std::pair<int, std::int64_t>> ranks;
    for (int i = in.ConsumeIntegralInRange(0, 50); i > 0 && in.remaining_bytes() > 0; --i)
        ranks.emplace_back(in.ConsumeIntegral<int>(),
                           in.ConsumeIntegralInRange<std::int64_t>(1, INT64_MAX));
    std::vector<std::pair<int, std::int64_t>> back;
    Check(history::DecodeRanks(history::EncodeRanks(ranks), back) && back == ranks);
    // The same ranks as the change from a base of any links.
    std::vector<std::int64_t> base;
    for (int i = in.ConsumeIntegralInRange(0, 20); i > 0 && in.remaining_bytes() > 0; --i)
        base.push_back(
            ranks.empty() || in.ConsumeBool()
                ? in.ConsumeIntegralInRange<std::int64_t>(1, INT64_MAX)
                : ranks[in.ConsumeIntegralInRange<std::size_t>(0, ranks.size() - 1)].second);
    const std::int64_t baseId = in.ConsumeIntegralInRange<std::int64_t>(0, INT64_MAX);
    const std::string change = history::EncodeRankChange(baseId, base, ranks);
    std::int64_t named = -1;
    Check(history::RankChangeBase(change, named) && named == baseId);
    Check(history::DecodeRankChange(change, base, back) && back == ranks);
    // Texts of any bytes packed and unpacked.
    std::vector<std::string> texts;
    for (int i = in.ConsumeIntegralInRange(0, 8); i > 0 && in.remaining_bytes() > 0; --i)
        texts.push_back(in.ConsumeRandomLengthString(64));
    std::vector<std::string> unpacked;
    Check(history::UnpackLinks(history::PackLinks(texts), unpacked) && unpacked == texts);

    const std::string rest = in.ConsumeRemainingBytesAsString();
    back.clear();
    if (history::DecodeRanks(rest, back)) Check(history::EncodeRanks(back).size() <= rest.size());
    // Bytes that are no change of this base, nor a pack, are refused without reading past them.
    if (history::DecodeRankChange(rest, base, back)) {
        std::int64_t restBase = 0;
        Check(history::RankChangeBase(rest, restBase));
    }
    history::UnpackLinks(rest, unpacked);
    return 0;
}
