// One pass over a page's markup as a browser tokenizes it: start tags with their attributes, end
// tags and text, with comments, declarations and the content of the elements that hold no markup
// (scripts, styles, templates) passed over. Header-only, as the engine's helper compiles its own
// copies of the Qt-free sources that use it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/Ascii.h"
#include "base/UTF.h"

namespace text::html {

// A tag name, lower-cased, packed into words so that comparing two is three compares: the first
// 16 bytes as they are, the rest and the length folded into a hash.
struct Name {
    std::uint64_t head = 0, tail = 0, rest = 0;
    bool operator==(const Name&) const = default;
};

constexpr char LowerByte(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Eight ASCII bytes with their capitals lower-cased, all at once.
constexpr std::uint64_t LowerWord(std::uint64_t bytes) {
    constexpr std::uint64_t kEach = 0x0101010101010101ull;
    const std::uint64_t atLeastA = bytes + (0x80 - 'A') * kEach;
    const std::uint64_t pastZ = bytes + (0x80 - 'Z' - 1) * kEach;
    return bytes | (((atLeastA ^ pastZ) & (0x80 * kEach)) >> 2);
}

constexpr std::uint64_t kNameSeed = 1469598103934665603ull;

constexpr Name MakeName(std::string_view name) {
    Name n;
    for (std::size_t i = 0; i < name.size() && i < 16; ++i) {
        const std::uint64_t byte = static_cast<unsigned char>(LowerByte(name[i]));
        (i < 8 ? n.head : n.tail) |= byte << (8 * (i % 8));
    }
    std::uint64_t hash = kNameSeed ^ name.size();
    for (std::size_t i = 16; i < name.size(); ++i)
        hash = (hash ^ static_cast<unsigned char>(LowerByte(name[i]))) * 1099511628211ull;
    n.rest = hash;
    return n;
}

// What each byte is to the tokenizer, looked up rather than compared in the loops over a page.
enum ByteClass : unsigned char {
    kBlankByte = 1,      // ends a name or an unquoted value
    kNameByte = 2,       // a tag name's letter
    kNameEndByte = 4,    // ends an attribute name: a blank, '=', '>' or '/'
    kValueEndByte = 8,   // ends an unquoted value: a blank or '>'
    kTagStartByte = 16,  // may follow '<' or '</' to begin a tag: a name's letter but '-' or ':'
};

struct ByteClasses {
    unsigned char of[256] = {};
    constexpr ByteClasses() {
        for (int c = 0; c < 256; ++c) {
            const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
            const bool name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
            of[c] = static_cast<unsigned char>(
                (blank ? kBlankByte : 0) | (name ? kNameByte : 0) |
                (blank || c == '=' || c == '>' || c == '/' ? kNameEndByte : 0) |
                (blank || c == '>' ? kValueEndByte : 0) |
                (name && c != '-' && c != ':' ? kTagStartByte : 0));
        }
    }
};
inline constexpr ByteClasses kByteClasses;

inline bool Is(char c, ByteClass what) {
    return kByteClasses.of[static_cast<unsigned char>(c)] & what;
}

inline bool IsBlank(char c) {
    return Is(c, kBlankByte);
}

inline bool IsNameChar(char c) {
    return Is(c, kNameByte);
}

// An attribute as the tag writes it: its name in the page's letter case and as a Name, its value
// undecoded.
struct Attribute {
    std::string_view name;
    std::string_view value;
    Name key;
    bool references = false;  // its value holds a '&', so it may hold a character reference
    bool Is(std::string_view lowerName) const { return base::ascii::SameNoCase(name, lowerName); }
};

inline const Attribute* FindAttribute(const std::vector<Attribute>& attributes,
                                      std::string_view lowerName) {
    for (const Attribute& a : attributes)
        if (a.Is(lowerName)) return &a;
    return nullptr;
}

// A reference to no character, or to a surrogate, reads as U+FFFD, as a browser reads it.
inline void AppendUtf8(std::string& out, unsigned long code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    base::AppendUtf8(out, static_cast<char32_t>(code));
}

// Whether text holds a '&': 16 bytes at a time, as most texts are too short for a call of memchr
// to pay.
inline bool HasReference(std::string_view text) {
    if (text.size() > 64) return text.find('&') != std::string_view::npos;
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i amp = _mm_set1_epi8('&');
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, amp))) return true;
    }
#endif
    for (; i < text.size(); ++i)
        if (text[i] == '&') return true;
    return false;
}

// The character references result pages use, with their semicolon; anything else stays.
inline void AppendDecoded(std::string& out, std::string_view text) {
    if (!HasReference(text)) {
        out.append(text);
        return;
    }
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
                    const int v = base::ascii::HexValue(c);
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
    // Their first letters, to pass over every other tag at once.
    switch (static_cast<char>(name.head & 0xFF)) {
        case 's':
        case 't':
        case 'x':
        case 'i':
        case 'n':
            break;
        default:
            return false;
    }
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
        const std::size_t n = page_.size();
        std::size_t i = 0;
        while (i < n) {
            const std::size_t lt = Find('<', i);
            if (lt > i && handler_.WantsText()) handler_.Text(page_.substr(i, lt - i));
            if (lt == n) break;
            i = Tag(lt);
        }
    }

private:
    // Where c first stands at or after from, the page's size if nowhere. Most of what a page
    // holds between two marks is short, and a call of memchr costs more than comparing the next
    // few blocks of 16 bytes at once.
    std::size_t Find(char c, std::size_t from) const {
        const std::size_t n = page_.size();
#ifdef __SSE2__
        const __m128i wanted = _mm_set1_epi8(c);
        for (int block = 0; block < 4 && from + 16 <= n; ++block, from += 16) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(page_.data() + from));
            if (const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)))
                return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
        }
#endif
        for (const std::size_t near = std::min(n, from + 16); from < near; ++from)
            if (page_[from] == c) return from;
        if (from >= n) return n;
        const void* found = std::memchr(page_.data() + from, c, n - from);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - page_.data())
                     : page_.size();
    }

    // Find, noting in references whether a '&' stands before the place found: a value's end is
    // looked for this way, so that a value without a reference is never looked at again.
    std::size_t FindNoting(char c, std::size_t from, bool& references) const {
        const std::size_t n = page_.size();
#ifdef __SSE2__
        const __m128i wanted = _mm_set1_epi8(c), amp = _mm_set1_epi8('&');
        for (int block = 0; block < 4 && from + 16 <= n; ++block, from += 16) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(page_.data() + from));
            const unsigned hits =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
            const unsigned amps =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, amp)));
            if (hits) {
                references |= (amps & ((hits & -hits) - 1)) != 0;
                return from + static_cast<std::size_t>(__builtin_ctz(hits));
            }
            references |= amps != 0;
        }
#endif
        const std::size_t at = Find(c, from);
        if (!references)
            references = page_.substr(from, at - from).find('&') != std::string_view::npos;
        return at;
    }

    // MakeName of the page's name at start, read as two words straight from the page where 16
    // bytes can be read there (names are ASCII: the tokenizer takes no other byte into one).
    Name NameAt(std::size_t start, std::size_t size) const {
        if constexpr (std::endian::native == std::endian::little) {
            if (size <= 16 && start + 16 <= page_.size()) {
                std::uint64_t head, tail;
                std::memcpy(&head, page_.data() + start, 8);
                std::memcpy(&tail, page_.data() + start + 8, 8);
                auto keep = [](std::uint64_t word, std::size_t bytes) {
                    return bytes >= 8 ? word : word & ((1ull << (8 * bytes)) - 1);
                };
                Name name;
                name.head = LowerWord(keep(head, size));
                name.tail = LowerWord(keep(tail, size > 8 ? size - 8 : 0));
                name.rest = kNameSeed ^ size;
                return name;
            }
        }
        return MakeName(page_.substr(start, size));
    }

    // Reads the markup at lt ('<'); returns where the text after it begins.
    std::size_t Tag(std::size_t lt) {
        const std::size_t n = page_.size();
        // A start tag is by far the most common, so it is told by one look at the byte after '<'.
        const char next = lt + 1 < n ? page_[lt + 1] : '\0';
        const bool closing = next == '/';
        if (!closing && !Is(next, kTagStartByte)) {
            if (lt + 3 < n && next == '!' && page_[lt + 2] == '-' && page_[lt + 3] == '-') {
                const std::size_t end = page_.find("-->", lt + 4);
                return end == std::string_view::npos ? n : end + 3;
            }
            if (next == '!' || next == '?') {
                const std::size_t end = Find('>', lt);
                return end == n ? n : end + 1;
            }
        }
        std::size_t p = lt + (closing ? 2 : 1);
        if (p >= n || !Is(page_[p], kTagStartByte)) {
            if (handler_.WantsText()) handler_.Text(page_.substr(lt, 1));
            return lt + 1;
        }
        const std::size_t nameStart = p;
        while (p < n && IsNameChar(page_[p])) ++p;
        const Name name = NameAt(nameStart, p - nameStart);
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
            // Its first byte is never a '/': those are passed over above.
            while (p < n && !Is(page_[p], kNameEndByte)) ++p;
            Attribute a{page_.substr(attributeStart, p - attributeStart),
                        {},
                        NameAt(attributeStart, p - attributeStart)};
            while (p < n && IsBlank(page_[p])) ++p;
            if (p < n && page_[p] == '=') {
                ++p;
                while (p < n && IsBlank(page_[p])) ++p;
                if (p < n && (page_[p] == '"' || page_[p] == '\'')) {
                    const char quote = page_[p++];
                    const std::size_t stop = FindNoting(quote, p, a.references);
                    a.value = page_.substr(p, stop - p);
                    p = stop == n ? stop : stop + 1;
                } else {
                    const std::size_t start = p;
                    while (p < n && !Is(page_[p], kValueEndByte)) a.references |= page_[p++] == '&';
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

}  // namespace text::html
