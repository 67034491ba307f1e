// The pipe between Placewatch and its browser engine helper: one message a line, its fields
// separated by tabs. Qt-free, so both ends and the tests share it.
//
//   to the helper:   fetch <id> <url> <keyword> [mobile]   cancel <id>   test <command> <argument>
//   from it:         ready                 shown <id>       page <id> <0|1 next> <link>...
//                    failed <id> <reason>
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Cuts the complete lines off the front of buffer, leaving a partial last line in it.
std::vector<std::string> TakeLines(std::string& buffer);

// What the engine hands to the scan for one rendered result page.
struct EnginePage {
    std::vector<std::string> links;
    bool hasNext = false;

    bool operator==(const EnginePage&) const = default;
};

Message PageMessage(int id, const EnginePage& page);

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
// The page of a "page" message; nullopt when the message is not one.
std::optional<EnginePage> ReadPageMessage(const Message& message);

}  // namespace browser
