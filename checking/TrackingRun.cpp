#include "checking/TrackingRun.h"

#include "checking/RunState.h"
#include "platform/Forms.h"
#include "platform/ShortDate.h"

using namespace base;
using namespace platform;

namespace checking {

TrackingRun::TrackingRun(PageSource& pages, CheckRecorder& history, std::string url, int pageCount,
                         text::SearchSettings settings, std::vector<KeywordRow> rows)
    : pages_(pages),
      history_(history),
      url_(std::move(url)),
      pageCount_(pageCount),
      settings_(std::move(settings)),
      rows_(std::move(rows)) {}

void TrackingRun::Stop() {
    SearchActive = false;
}

ScanOutcome TrackingRun::Run() {
    ScanOutcome end;
    end.position = 0;
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        const int row = static_cast<int>(index);
        if (rowWanted && !rowWanted(row)) continue;
        KeywordRow& texts = rows_[index];
        if (rowStarting) rowStarting(row, texts.Keyword);
        RowResult result;
        result.outcome = Scan(pages_, texts.Keyword, url_, pageCount_, settings_, view);
        history_.Record(texts.Keyword, url_, pageCount_, result.outcome);
        result.movement = history_.LastMovement();
        if (result.outcome.Finished())
            texts = tracking::CheckedRow(texts, result.outcome.position, ShortDateToday());
        else if (!goOnPastFailure || !result.outcome.Failed() || result.outcome.askedForPerson)
            return result.outcome;
        result.keyword = texts.Keyword;
        result.position = texts.Position;
        result.best = texts.Best;
        result.date = texts.Date;
        if (onRow) onRow(row, result);
        Application->ProcessMessages();
    }
    return end;
}

}  // namespace checking
