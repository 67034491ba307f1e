// One pass over a page's markup as a browser tokenizes it: start tags with their attributes, end
// tags and text, with comments, declarations and the content of the elements that hold no markup
// (scripts, styles, templates) passed over. Header-only, as the engine's helper compiles its own
// copies of the Qt-free sources that use it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/Ascii.h"

namespace html {

// A tag name, lower-cased, packed into words so that comparing two is three compares: the first
// 16 bytes as they are, the rest and the length folded into a hash.
struct Name {
    std::uint64_t head = 0, tail = 0, rest = 0;
    bool operator==(const Name&) const = default;
};

constexpr char LowerByte(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr Name MakeName(std::string_view name) {
    Name n;
    for (std::size_t i = 0; i < name.size() && i < 16; ++i) {
        const std::uint64_t byte = static_cast<unsigned char>(LowerByte(name[i]));
        (i < 8 ? n.head : n.tail) |= byte << (8 * (i % 8));
    }
    std::uint64_t hash = 1469598103934665603ull ^ name.size();
    for (std::size_t i = 16; i < name.size(); ++i)
        hash = (hash ^ static_cast<unsigned char>(LowerByte(name[i]))) * 1099511628211ull;
    n.rest = hash;
    return n;
}

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

inline bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == ':' || c == '_';
}

// An attribute as the tag writes it: its name in the page's letter case, its value undecoded.
struct Attribute {
    std::string_view name;
    std::string_view value;
    bool Is(std::string_view lowerName) const { return ascii::SameNoCase(name, lowerName); }
};

inline const Attribute* FindAttribute(const std::vector<Attribute>& attributes,
                                      std::string_view lowerName) {
    for (const Attribute& a : attributes)
        if (a.Is(lowerName)) return &a;
    return nullptr;
}

inline void AppendUtf8(std::string& out, unsigned long code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// The character references result pages use, with their semicolon; anything else stays.
inline void AppendDecoded(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            const std::size_t amp = text.find('&', i);
            const std::size_t end = amp == std::string_view::npos ? text.size() : amp;
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        const std::size_t semi = text.find(';', i);
        if (semi != std::string_view::npos && semi - i <= 10) {
            const std::string_view name = text.substr(i + 1, semi - i - 1);
            static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
                {"amp", "&"},          {"lt", "<"},
                {"gt", ">"},           {"quot", "\""},
                {"apos", "'"},         {"nbsp", "\xC2\xA0"},
                {"raquo", "\xC2\xBB"}, {"rsaquo", "\xE2\x80\xBA"}};
            bool done = false;
            for (const auto& [entity, value] : kNamed) {
                if (name == entity) {
                    out.append(value);
                    done = true;
                    break;
                }
            }
            if (!done && name.size() >= 2 && name[0] == '#') {
                const bool hex = name[1] == 'x' || name[1] == 'X';
                const std::string_view digits = name.substr(hex ? 2 : 1);
                unsigned long code = 0;
                bool ok = !digits.empty();
                for (char c : digits) {
                    const int v = ascii::HexValue(c);
                    if (v < 0 || v >= (hex ? 16 : 10) || code > 0x10FFFF) {
                        ok = false;
                        break;
                    }
                    code = code * (hex ? 16 : 10) + unsigned(v);
                }
                if (ok) {
                    AppendUtf8(out, code);
                    done = true;
                }
            }
            if (done) {
                i = semi + 1;
                continue;
            }
        }
        out += '&';
        ++i;
    }
}

inline std::string Decoded(std::string_view text) {
    std::string out;
    AppendDecoded(out, text);
    return out;
}

// Whether a tag's content is no markup, up to its own end tag.
inline bool HoldsNoMarkup(const Name& name) {
    static constexpr Name kRaw[] = {
        MakeName("script"),  MakeName("style"),    MakeName("textarea"),
        MakeName("title"),   MakeName("xmp"),      MakeName("iframe"),
        MakeName("noembed"), MakeName("noframes"), MakeName("template")};
    for (const Name& raw : kRaw)
        if (raw == name) return true;
    return false;
}

// Reads page from its start to its end and hands each piece to handler, in page order:
//   handler.StartTag(name, attributes)  a start tag (names lower-cased, void or not)
//   handler.EndTag(name)                an end tag
//   handler.Text(raw)                   text between tags, undecoded, asked only while
//                                       handler.WantsText() says so
// A tag cut off by the page's end still counts; a '<' that begins no tag is text.
template <class Handler>
class Scanner {
public:
    Scanner(std::string_view page, Handler& handler) : page_(page), handler_(handler) {}

    void Run() {
        const char* const data = page_.data();
        const std::size_t n = page_.size();
        std::size_t i = 0;
        while (i < n) {
            const void* found = std::memchr(data + i, '<', n - i);
            const std::size_t lt =
                found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : n;
            if (lt > i && handler_.WantsText()) handler_.Text(page_.substr(i, lt - i));
            if (lt == n) break;
            i = Tag(lt);
        }
    }

private:
    std::size_t Find(char c, std::size_t from) const {
        if (from >= page_.size()) return page_.size();
        const void* found = std::memchr(page_.data() + from, c, page_.size() - from);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - page_.data())
                     : page_.size();
    }

    // Reads the markup at lt ('<'); returns where the text after it begins.
    std::size_t Tag(std::size_t lt) {
        const std::size_t n = page_.size();
        if (page_.compare(lt, 4, "<!--") == 0) {
            const std::size_t end = page_.find("-->", lt + 4);
            return end == std::string_view::npos ? n : end + 3;
        }
        if (lt + 1 < n && (page_[lt + 1] == '!' || page_[lt + 1] == '?')) {
            const std::size_t end = Find('>', lt);
            return end == n ? n : end + 1;
        }
        const bool closing = lt + 1 < n && page_[lt + 1] == '/';
        std::size_t p = lt + (closing ? 2 : 1);
        if (p >= n || !IsNameChar(page_[p]) || page_[p] == '-' || page_[p] == ':') {
            if (handler_.WantsText()) handler_.Text(page_.substr(lt, 1));
            return lt + 1;
        }
        const std::size_t nameStart = p;
        while (p < n && IsNameChar(page_[p])) ++p;
        const Name name = MakeName(page_.substr(nameStart, p - nameStart));
        if (closing) {
            const std::size_t end = Find('>', p);
            handler_.EndTag(name);
            return end == n ? n : end + 1;
        }
        attributes_.clear();
        while (p < n) {
            // "<div/>" opens a div as a browser reads it; only the void elements hold nothing.
            while (p < n && (IsBlank(page_[p]) || page_[p] == '/')) ++p;
            if (p >= n || page_[p] == '>') break;
            const std::size_t attributeStart = p;
            while (p < n && !IsBlank(page_[p]) && page_[p] != '=' && page_[p] != '>' &&
                   !(page_[p] == '/' && p > attributeStart))
                ++p;
            Attribute a{page_.substr(attributeStart, p - attributeStart), {}};
            while (p < n && IsBlank(page_[p])) ++p;
            if (p < n && page_[p] == '=') {
                ++p;
                while (p < n && IsBlank(page_[p])) ++p;
                if (p < n && (page_[p] == '"' || page_[p] == '\'')) {
                    const char quote = page_[p++];
                    const std::size_t stop = Find(quote, p);
                    a.value = page_.substr(p, stop - p);
                    p = stop == n ? stop : stop + 1;
                } else {
                    const std::size_t start = p;
                    while (p < n && !IsBlank(page_[p]) && page_[p] != '>') ++p;
                    a.value = page_.substr(start, p - start);
                }
            }
            attributes_.push_back(a);
        }
        const std::size_t after = p < n ? p + 1 : n;
        if (HoldsNoMarkup(name)) return SkipRaw(name, after);
        handler_.StartTag(name, attributes_);
        return after;
    }

    // Past the end tag of a raw element named name that begins its content at from.
    std::size_t SkipRaw(const Name& name, std::size_t from) {
        const std::size_t n = page_.size();
        for (std::size_t at = from;;) {
            at = Find('<', at);
            if (at + 1 >= n) return n;
            if (page_[at + 1] != '/') {
                ++at;
                continue;
            }
            std::size_t q = at + 2;
            while (q < n && IsNameChar(page_[q])) ++q;
            if (MakeName(page_.substr(at + 2, q - at - 2)) == name) {
                const std::size_t end = Find('>', q);
                return end == n ? n : end + 1;
            }
            at = q;
        }
    }

    std::string_view page_;
    Handler& handler_;
    std::vector<Attribute> attributes_;
};

template <class Handler>
void Scan(std::string_view page, Handler& handler) {
    Scanner<Handler>(page, handler).Run();
}

}  // namespace html
