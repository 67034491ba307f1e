// What the program makes of the engine's snapshot of a rendered page: it reads it with the same
// reader as the plain client's pages, so the same bytes give the same links, whichever client
// fetched them. Qt-free.
#pragma once

#include <string>

#include "browser/Protocol.h"

namespace browser {

// The reason of a page that shows result titles where the reader takes none.
inline constexpr const char* kUnknownShapeReason =
    "a result page of a shape Placewatch does not know";

struct SnapshotReading {
    enum class Kind {
        Page,       // page holds the results (none for the service's page without results)
        AskPerson,  // the service's challenge or consent page: its window is for the user
        Failed,     // reason says why
    };
    Kind kind = Kind::Failed;
    EnginePage page;  // links in UTF-8, as the snapshot has them
    std::string reason;
    // Failed for a page that may still come: the reader took no result, and the page is none of
    // the service's refusals, errors or pages without results.
    bool unread = false;
};

SnapshotReading ReadSnapshot(const EngineSnapshot& snapshot);

// Whether html shows result titles at all, as the engine's script counts them: an h3 or an
// element of the heading role, wherever it stands.
bool ShowsTitles(std::string_view html);

}  // namespace browser
