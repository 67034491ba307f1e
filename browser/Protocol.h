// The pipe between Placewatch and its browser engine helper: one message a line, its fields
// separated by tabs. Qt-free, so both ends and the tests share it.
//
//   to the helper:   fetch <id> <url> <keyword> [mobile]   cancel <id>   show <id>   again <id>
//                    test <command> <argument>
//   from it:         ready <wait ms>       wait <ms>        started <id>       shown <id>
//                    page <id> <url> <html> [<how>]         failed <id> <reason> [<url> <html>]
//
// "started" says the fetch's request has gone out, the moment the pause before the next request
// counts from.
// "wait" tells the program the helper's wait for results whenever it changes, so the program's
// own limit on a fetch follows it. A reason is in words a user reads. "page" is the rendered
// document's snapshot, which the program reads; it then cancels the fetch, asks the helper to
// "show" the service's window for a page that asks for a person, or for the page "again" where
// it read no result yet. A failure may carry what the page held by then.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/PageFeatures.h"

namespace browser {

struct Message {
    std::string verb;
    std::vector<std::string> fields;

    bool operator==(const Message&) const = default;
};

// The line for a message, newline included. Bytes that would end a field or the line (tab, CR,
// LF) and '%' itself travel as %XX, so a link holds any bytes.
std::string EncodeMessage(const Message& message);
// The message of one line (without its newline); nullopt for an empty line or a bad escape.
std::optional<Message> DecodeMessage(std::string_view line);

// The reason of a "failed" message when the service asked for a person (a challenge or its
// consent page) and no window could reach one.
inline constexpr const char* kNeedsPersonReason = "the service asks for a person; no screen";
// The reason of a "failed" message when the user closed the service's window: the user's answer,
// so the page is not asked for again.
inline constexpr const char* kWindowClosedReason =
    "the service's window was closed before results showed";

// A command-line argument that carries any bytes as printable ASCII: every byte outside '!'..'~'
// and '%' itself as %XX. The file system's paths reach the helper this way, whatever their
// encoding, through an interface that would read them as UTF-8.
std::string EscapeArgument(std::string_view bytes);
// The bytes of an escaped argument; nullopt for a bad escape.
std::optional<std::string> UnescapeArgument(std::string_view argument);

// A wait as a reason says it: "30 s", "0.3 s", "1 min 30 s".
std::string DurationWords(long long milliseconds);

// Cuts the complete lines off the front of buffer, leaving a partial last line in it.
std::vector<std::string> TakeLines(std::string& buffer);

// The longest line the program takes from its helper: a page's snapshot, whose page is bounded by
// 64 MiB too.
inline constexpr std::size_t kLongestLineBytes = std::size_t(64) << 20;

// The lines of a stream that arrives in pieces. Each byte is looked at once, however small the
// pieces, and a line that outgrows its bound is refused instead of growing without end.
class PipeLines {
public:
    explicit PipeLines(std::size_t longestLine = kLongestLineBytes) : longest_(longestLine) {}

    // The lines the bytes completed, in order. Once a line has passed the bound it stays
    // refused: Overlong() holds and nothing more is taken.
    std::vector<std::string> Append(std::string_view bytes);
    bool Overlong() const { return overlong_; }
    void Clear();

private:
    std::size_t longest_;
    std::string partial_;
    bool overlong_ = false;
};

// What the engine hands to the scan for one rendered result page.
struct EnginePage {
    std::vector<std::string> links;
    bool hasNext = false;
    // The links came from the "<p><a href=" rule: ten a page, as the plain client ranks them.
    bool classic = false;
    text::PageFeatures features;  // held is left for the scan, which knows the site

    bool operator==(const EnginePage&) const = default;
};

// A rendered document as the helper took it: its address and its HTML (UTF-8), and how it came:
// "" as soon as it stood still, "settled" once it stood still for longer, "unsettled" when it kept
// changing, "http N" for the service's error status N, "empty" for a document with nothing in it.
struct EngineSnapshot {
    std::string url;
    std::string html;
    std::string how;

    bool operator==(const EngineSnapshot&) const = default;
};

Message SnapshotMessage(int id, const EngineSnapshot& snapshot);
// The snapshot of a "page" message; nullopt when the message is not one.
std::optional<EngineSnapshot> ReadSnapshotMessage(const Message& message);
// "failed", with the snapshot where the page held one.
Message FailedMessage(int id, const std::string& reason, const EngineSnapshot& snapshot = {});
// The snapshot a "failed" message carries (empty where none).
EngineSnapshot FailedSnapshot(const Message& message);

// How the engine presents itself for one fetch: as the desktop browser it is, or as a current
// phone's browser of the same engine.
enum class Device { Desktop, Mobile };

struct FetchRequest {
    int id = 0;
    std::string url;
    std::string keyword;  // in UTF-8: what the page is for, named in the service's window
    Device device = Device::Desktop;

    bool operator==(const FetchRequest&) const = default;
};

// A desktop fetch is "fetch <id> <url> <keyword>" as ever; a phone's adds "mobile".
Message FetchMessage(const FetchRequest& request);
// The request of a "fetch" message; nullopt when the message is not one.
std::optional<FetchRequest> ReadFetchMessage(const Message& message);

// The user agent a phone's browser of the engine's version sends, from the desktop one: Android
// and "Mobile" in place of the desktop's system, the major version alone as phones give it.
std::string MobileUserAgent(std::string_view desktopAgent);

}  // namespace browser
