#include "browser/Protocol.h"

#include <charconv>

#include "base/Ascii.h"
#include "base/Escape.h"

namespace browser {

namespace {

void AppendEscaped(std::string& out, std::string_view field) {
    for (char c : field) {
        if (c == '%' || c == '\t' || c == '\r' || c == '\n') {
            out += PercentEscapeByte(static_cast<unsigned char>(c));
        } else {
            out += c;
        }
    }
}

std::optional<std::string> Unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        if (i + 2 >= field.size()) return std::nullopt;
        const int hi = base::ascii::HexValue(field[i + 1]);
        const int lo = base::ascii::HexValue(field[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return out;
}

}  // namespace

std::string EscapeArgument(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '%' || b < 0x21 || b > 0x7E)
            out += PercentEscapeByte(b);
        else
            out += c;
    }
    return out;
}

std::optional<std::string> UnescapeArgument(std::string_view argument) {
    return Unescape(argument);
}

std::string DurationWords(long long milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    const long long tenths = (milliseconds + 50) / 100;
    const long long minutes = tenths / 600;
    const long long restTenths = tenths % 600;
    std::string words;
    if (minutes > 0) words = std::to_string(minutes) + " min";
    if (restTenths == 0 && minutes > 0) return words;
    if (!words.empty()) words += ' ';
    words += std::to_string(restTenths / 10);
    if (restTenths % 10 != 0) words += "." + std::to_string(restTenths % 10);
    return words + " s";
}

std::string EncodeMessage(const Message& message) {
    std::string line;
    AppendEscaped(line, message.verb);
    for (const std::string& field : message.fields) {
        line += '\t';
        AppendEscaped(line, field);
    }
    line += '\n';
    return line;
}

std::optional<Message> DecodeMessage(std::string_view line) {
    if (line.empty()) return std::nullopt;
    Message message;
    bool first = true;
    while (true) {
        const std::size_t tab = line.find('\t');
        auto field = Unescape(line.substr(0, tab));
        if (!field) return std::nullopt;
        if (first)
            message.verb = std::move(*field);
        else
            message.fields.push_back(std::move(*field));
        first = false;
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    return message;
}

std::vector<std::string> TakeLines(std::string& buffer) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(buffer.substr(start, end - start));
    buffer.erase(0, start);
    return lines;
}

std::vector<std::string> PipeLines::Append(std::string_view bytes) {
    std::vector<std::string> lines;
    // Only the new bytes are searched: the partial line before them holds no line end.
    while (!overlong_) {
        const std::size_t end = bytes.find('\n');
        const std::size_t taken = end == std::string_view::npos ? bytes.size() : end;
        if (partial_.size() + taken > longest_) {
            overlong_ = true;
            partial_ = std::string();
            break;
        }
        partial_.append(bytes.substr(0, taken));
        if (end == std::string_view::npos) break;
        lines.push_back(std::move(partial_));
        partial_.clear();
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

void PipeLines::Clear() {
    partial_.clear();
    overlong_ = false;
}

Message SnapshotMessage(int id, const EngineSnapshot& snapshot) {
    Message message{"page", {std::to_string(id), snapshot.url, snapshot.html}};
    if (!snapshot.how.empty()) message.fields.push_back(snapshot.how);
    return message;
}

std::optional<EngineSnapshot> ReadSnapshotMessage(const Message& message) {
    if (message.verb != "page" || message.fields.size() < 3 || message.fields.size() > 4)
        return std::nullopt;
    EngineSnapshot snapshot{message.fields[1], message.fields[2], {}};
    if (message.fields.size() == 4) snapshot.how = message.fields[3];
    return snapshot;
}

Message FailedMessage(int id, const std::string& reason, const EngineSnapshot& snapshot) {
    Message message{"failed", {std::to_string(id), reason}};
    if (!snapshot.html.empty()) {
        message.fields.push_back(snapshot.url);
        message.fields.push_back(snapshot.html);
    }
    return message;
}

EngineSnapshot FailedSnapshot(const Message& message) {
    if (message.verb != "failed" || message.fields.size() != 4) return {};
    return {message.fields[2], message.fields[3], {}};
}

Message FetchMessage(const FetchRequest& request) {
    Message message{"fetch", {std::to_string(request.id), request.url, request.keyword}};
    if (request.device == Device::Mobile) message.fields.push_back("mobile");
    return message;
}

std::optional<FetchRequest> ReadFetchMessage(const Message& message) {
    if (message.verb != "fetch" || message.fields.size() < 2 || message.fields.size() > 4)
        return std::nullopt;
    FetchRequest request;
    const std::string& id = message.fields[0];
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), request.id);
    if (error != std::errc() || end != id.data() + id.size()) return std::nullopt;
    request.url = message.fields[1];
    if (message.fields.size() > 2) request.keyword = message.fields[2];
    if (message.fields.size() == 4) {
        if (message.fields[3] != "mobile") return std::nullopt;
        request.device = Device::Mobile;
    }
    return request;
}

std::string MobileUserAgent(std::string_view desktopAgent) {
    // The tokens after the system's part in parentheses, as a phone's browser writes them.
    auto token = [&](std::string_view name) {
        const std::size_t at = desktopAgent.find(name);
        if (at == std::string_view::npos) return std::string_view();
        const std::size_t end = desktopAgent.find(' ', at);
        return desktopAgent.substr(at, end == std::string_view::npos ? end : end - at);
    };
    std::string_view webkit = token("AppleWebKit/");
    std::string_view safari = token("Safari/");
    std::string_view chrome = token("Chrome/");
    if (webkit.empty()) webkit = "AppleWebKit/537.36";
    if (safari.empty()) safari = "Safari/537.36";
    std::string major = "0";
    if (!chrome.empty()) {
        chrome.remove_prefix(7);
        major = std::string(chrome.substr(0, chrome.find('.')));
    }
    return "Mozilla/5.0 (Linux; Android 10; K) " + std::string(webkit) +
           " (KHTML, like Gecko) Chrome/" + major + ".0.0.0 Mobile " + std::string(safari);
}

}  // namespace browser
