// The helper users run knows no test commands.
#include "browser/engine/Session.h"

namespace browser::engine {

std::optional<Message> RunTestCommand(Session&, const Message&) {
    return std::nullopt;
}

}  // namespace browser::engine
