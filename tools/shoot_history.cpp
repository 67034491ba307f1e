// Takes the README's picture of the History window: the real main window in a scratch state
// folder, a site with three keywords and three months of checks, the window opened from the
// keyword table's pop-up menu and grabbed. Run under a display, such as xvfb-run:
//   xvfb-run -a build/tools/shoot_history docs/history.png
#include <stdlib.h>

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>

#include "base/CodePage.h"
#include "base/Files.h"
#include "history/HistoryChart.h"
#include "history/HistoryStore.h"
#include "platform/Forms.h"
#include "platform/Seams.h"
#include "window/GoogleU1.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    platform::TApplication application(argc, argv);
    char folder[] = "/tmp/placewatch-shoot-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 1;
    base::SetStateFolderForTesting(folder);
    // The chart linked in: the tool does not lie beside the program's chart library.
    history::SetChartForTesting(&history::LinkedChartTable());
    base::SetActiveCodePage(1252);
    const std::string state = std::string(folder) + "/";

    const char* keywords[] = {"garden tools", "pruning shears", "compost bins"};
    const std::string site = "greenshed.example";
    base::ReplaceFile(state + "mode2.dat", "1\r\n1\r\n" + site + "\r\n2\r\n3\r\n" + keywords[0] +
                                               "\r\n" + keywords[1] + "\r\n" + keywords[2] +
                                               "\r\n4\r\nn/a\r\n12\r\n3\r\n7\r\n9\r\n\r\n\r\n\r\n");
    {
        history::HistoryStore store(state + "Placewatch.history");
        const std::int64_t start = history::ParseUtcIso("2026-09-01T07:30:00Z");
        for (int day = 0; day < 90; ++day)
            for (int k = 0; k < 3; ++k) {
                history::CheckRecord r;
                r.time = history::FormatUtcIso(start + day * 86400 + k * 40);
                r.site = site;
                r.keyword = keywords[k];
                r.pages = 3;
                // Climbing, sliding and a keyword that drops out of the pages for a while.
                const int positions[] = {std::max(1, 24 - day / 4 + (day % 7 == 3 ? 3 : 0)),
                                         (day > 40 && day < 52) ? 0 : 6 + (day * 5 % 9) + day / 9,
                                         day % 11 == 0 ? 0 : 14 - day / 10 + day % 3};
                r.position = positions[k];
                if (r.position > 0) r.matchLink = "https://" + site + "/shop/" + std::to_string(k);
                for (int i = 1; i <= 10; ++i)
                    r.links.push_back(
                        {i, i == r.position ? r.matchLink
                                            : "https://result" + std::to_string(i) + ".example/"});
                // Blocks on every first page; near the top the site takes the featured snippet,
                // and one keyword's local pack now and then.
                text::PageFeatures features;
                features.present = text::FeatureBit(text::PageFeature::PeopleAlsoAsk) |
                                   text::FeatureBit(text::PageFeature::LocalPack);
                features.ads = day % 4;
                if (k == 0 && r.position <= 4) {
                    features.present |= text::FeatureBit(text::PageFeature::FeaturedSnippet);
                    features.held |= text::FeatureBit(text::PageFeature::FeaturedSnippet);
                }
                if (k == 2 && day % 9 == 4)
                    features.held |= text::FeatureBit(text::PageFeature::LocalPack);
                r.features = features;
                // Two nights the service refused the run.
                if (day == 63 || day == 77) {
                    r.failed = true;
                    r.failure = "the search service refused the search";
                }
                if (!store.Add(r)) {
                    std::fprintf(stderr, "%s\n", store.Error().c_str());
                    return 1;
                }
            }
    }

    int result = 1;
    {
        auto form = std::make_unique<TForm1>();
        form->PageControl1->SetActivePageIndex(1);
        form->ShowCentered();
        platform::Application->ProcessMessages();
        form->History2Click();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QStringLiteral("historyWindow")) continue;
            w->resize(860, 560);
            w->raise();
            for (int i = 0; i < 20; ++i) platform::Application->ProcessMessages();
            result = w->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        }
        form->Close();
    }
    std::system(("rm -rf " + std::string(folder)).c_str());
    return result;
}
