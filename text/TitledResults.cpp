// The plain reading of a result page by its titles: a small tag scanner that keeps the open
// elements as a browser would (roughly: the implied ends that result pages rely on), and follows
// the page's shape (text/ResultShape.h) over them.
#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "base/Ascii.h"
#include "text/GoogleUtils.h"
#include "text/ResultShape.h"
#include "text/ServiceWords.h"

namespace {

using namespace std::string_view_literals;

// Deeper elements are not kept: a page nested that deep is hostile, not a result page.
constexpr std::size_t kMostOpen = 4096;
// Longer texts are no sign's text.
constexpr std::size_t kMostSignText = 256;
// Links added by Pop and plain texts added by Text share this limit; what comes after it is
// dropped, and the page is still read to its end.
constexpr std::size_t kMostPaginationItems = 1000;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Used for tag names, and to see that a closing tag's name really ends where it seems to. A tag
// may not begin with '-' or ':', which Tag checks for itself.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == ':' || c == '_';
}

bool In(const std::vector<std::string_view>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Braced lists of literals pick this overload, so the checks made for each tag build no vector.
bool In(std::initializer_list<std::string_view> list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Zero, surrogates and codes past U+10FFFF become U+FFFD, so the output stays valid UTF-8. For
// example 0xBB takes the two-byte branch: 0xC0 | 2 and 0x80 | 0x3B give C2 BB.
void AppendUtf8(std::string& out, unsigned long code) {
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
void AppendDecoded(std::string& out, std::string_view text) {
    // Text up to the next '&' is copied in one piece; only at an '&' is a reference tried.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            const std::size_t amp = text.find('&', i);
            const std::size_t end = amp == std::string_view::npos ? text.size() : amp;
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        const std::size_t semi = text.find(';', i);
        // The name between '&' and ';' may hold nine characters at most, enough for "#x10FFFF". An
        // '&' whose semicolon is farther off, as between the parameters of a link, is plain text.
        if (semi != std::string_view::npos && semi - i <= 10) {
            const std::string_view name = text.substr(i + 1, semi - i - 1);
            static const std::pair<std::string_view, std::string_view> kNamed[] = {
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
            // "#187" leaves the digits "187" and "#xBB" leaves "BB"; both give U+00BB. A bare "#x"
            // leaves no digits and is not decoded.
            if (!done && name.size() >= 2 && name[0] == '#') {
                const bool hex = name[1] == 'x' || name[1] == 'X';
                const std::string_view digits = name.substr(hex ? 2 : 1);
                unsigned long code = 0;
                bool ok = !digits.empty();
                for (char c : digits) {
                    const int v = ascii::HexValue(c);
                    // The size is tested before the next digit is added, so code cannot overflow.
                    // "&#9999999;" passes here, since 999999 is still in range before its last
                    // digit, and AppendUtf8 then writes U+FFFD; with one more 9 the reference is
                    // refused and stays as text.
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
        // Only the '&' itself is put out, and reading goes on right behind it, so a reference that
        // follows is still found: "&&amp;" becomes "&&".
        out += '&';
        ++i;
    }
}

std::string Decoded(std::string_view text) {
    std::string out;
    AppendDecoded(out, text);
    return out;
}

struct Attribute {
    std::string name;  // lower-case
    // A view into the page, with its character references still undecoded; whoever reads it calls
    // Decoded first.
    std::string_view value;
};

// An entry of the stack of open elements. The flags that speak of "an element around it" are
// copied from the parent when the element opens, so a check looks at one entry and need not climb
// the stack.
struct Element {
    std::string tag;
    int serial = 0;
    bool leftOut = false;     // it or an element around it holds no result
    bool column = false;      // it or an element around it is a results column
    bool pagination = false;  // it or an element around it is the pagination
    // Holds the serial of the nearest element with the result block's class, or -1 outside any
    // block.
    int block = -1;           // the result block it stands in
    bool anchor = false;
    bool hasHref = false;
    std::string href;
    bool heading = false;
    bool taken = false;     // anchor: taken as a title's; heading: its anchor taken
    bool signText = false;  // its text is collected (a link or a button)
    std::string text;
    // Stays set once a piece did not fit. Pop then ignores the text altogether, so a cut-off text
    // is never compared with the signs.
    bool textTooLong = false;
};

// A title paired with its link. The column flag is kept here and not acted on at once, because a
// results column may still turn up later in the page.
struct Candidate {
    std::string href;
    int block;
    bool column;
};

// A link's text or a loose text in the pagination. Links enter the list when they close and loose
// texts when they are read, which keeps page order for NextByPlace.
struct PaginationItem {
    bool link;
    std::string text;
};

// Reads one page in one pass: Scan cuts it into texts and tags, StartTag and Pop keep the stack
// and collect candidates and signs, and Run draws the result from them. It holds only a view of
// the page, which must outlive it, and serves for a single Run, since that moves the links out.
class Reader {
public:
    explicit Reader(std::string_view page) : page_(page) {}

    TitledPage Run(std::string_view serviceHost) {
        // Elements still open when the page ends are popped as well, because a link's or button's
        // text is judged only in Pop; a "Next" link that is never closed still counts.
        Scan();
        while (!open_.empty()) Pop();
        std::vector<shape::Title> titles;
        // Once a column was seen anywhere, titles outside it are dropped, those read before it
        // included. On a page without a column every candidate is kept.
        for (Candidate& c : candidates_)
            if (c.column || !sawColumn_) titles.push_back({std::move(c.href), c.block});
        shape::TitleReading reading = shape::ReadTitles(titles, serviceHost);
        TitledPage out;
        out.links = std::move(reading.links);
        out.titles = reading.titles;
        // NextByPlace is the fallback, for pagination without any recognised word, label or id. It
        // needs the complete list, so it runs after the last Pop.
        out.hasNext = hasNext_ || NextByPlace();
        return out;
    }

private:
    void Scan() {
        std::size_t i = 0;
        const std::size_t n = page_.size();
        // Tag returns a position past the '<' it was given, so each round moves forward and the
        // loop ends.
        while (i < n) {
            const std::size_t lt = page_.find('<', i);
            const std::size_t textEnd = lt == std::string_view::npos ? n : lt;
            if (textEnd > i) Text(page_.substr(i, textEnd - i));
            if (lt == std::string_view::npos) break;
            i = Tag(lt);
        }
    }

    // Reads the markup at lt ('<'); returns where the text after it begins.
    std::size_t Tag(std::size_t lt) {
        const std::string_view rest = page_.substr(lt);
        // Tested before the other "<!" markup because a comment may hold '>' and ends only at
        // "-->". One that is never closed takes the rest of the page.
        if (rest.substr(0, 4) == "<!--") {
            const std::size_t end = page_.find("-->", lt + 4);
            return end == std::string_view::npos ? page_.size() : end + 3;
        }
        if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?')) {
            const std::size_t end = page_.find('>', lt);
            return end == std::string_view::npos ? page_.size() : end + 1;
        }
        const bool closing = rest.size() > 1 && rest[1] == '/';
        std::size_t p = lt + (closing ? 2 : 1);
        // A '<' that begins no tag is text: "1 < 2" reaches Text as "1 ", "<" and " 2".
        if (p >= page_.size() || !IsNameChar(page_[p]) || page_[p] == '-' || page_[p] == ':') {
            Text("<");
            return lt + 1;
        }
        std::string name;
        while (p < page_.size() && IsNameChar(page_[p])) name += ascii::Lower(page_[p++]);
        if (closing) {
            const std::size_t end = page_.find('>', p);
            EndTag(name);
            return end == std::string_view::npos ? page_.size() : end + 1;
        }
        // The list is shared with StartTag, which reads it through Find, so the previous tag's
        // attributes must go first.
        attributes_.clear();
        while (p < page_.size()) {
            // "<div/>" opens a div as a browser reads it; only the void elements hold nothing.
            while (p < page_.size() && (IsBlank(page_[p]) || page_[p] == '/')) ++p;
            if (p >= page_.size() || page_[p] == '>') break;
            const std::size_t nameStart = p;
            // A stray '=' here gives an empty name, but the '=' is consumed as the start of a
            // value just below, so the outer loop still moves on.
            while (p < page_.size() && !IsBlank(page_[p]) && page_[p] != '=' && page_[p] != '>' &&
                   !(page_[p] == '/' && p > nameStart))
                ++p;
            Attribute a;
            for (std::size_t k = nameStart; k < p; ++k) a.name += ascii::Lower(page_[k]);
            while (p < page_.size() && IsBlank(page_[p])) ++p;
            if (p < page_.size() && page_[p] == '=') {
                ++p;
                while (p < page_.size() && IsBlank(page_[p])) ++p;
                // Quotes let a value hold blanks and '>'. Without its closing quote the value runs
                // to the end of the page. An unquoted value keeps its slashes, so href=/a/b> gives
                // "/a/b".
                if (p < page_.size() && (page_[p] == '"' || page_[p] == '\'')) {
                    const char quote = page_[p++];
                    const std::size_t end = page_.find(quote, p);
                    const std::size_t stop = end == std::string_view::npos ? page_.size() : end;
                    a.value = page_.substr(p, stop - p);
                    p = stop == page_.size() ? stop : stop + 1;
                } else {
                    const std::size_t start = p;
                    while (p < page_.size() && !IsBlank(page_[p]) && page_[p] != '>') ++p;
                    a.value = page_.substr(start, p - start);
                }
            }
            attributes_.push_back(std::move(a));
        }
        const std::size_t after = p < page_.size() ? p + 1 : page_.size();
        // Their content is no markup.
        if (In({"script"sv, "style"sv, "textarea"sv, "title"sv, "xmp"sv, "iframe"sv, "noembed"sv,
                "noframes"sv, "template"sv},
               name)) {
            // These elements are skipped whole: StartTag is not called, so they never enter the
            // stack, and markup quoted inside a script cannot pass for a title. Without a closing
            // tag the rest of the page belongs to them.
            const std::string close = "</" + name;
            std::size_t at = after;
            for (;;) {
                at = ascii::FindNoCase(page_, close, at);
                if (at == std::string_view::npos) return page_.size();
                const std::size_t next = at + close.size();
                // The name must end here: "</scripted" does not close a script, and the search
                // goes on behind the match.
                if (next >= page_.size() || !IsNameChar(page_[next])) break;
                at = next;
            }
            const std::size_t end = page_.find('>', at);
            return end == std::string_view::npos ? page_.size() : end + 1;
        }
        StartTag(name);
        return after;
    }

    // The first of several attributes with the same name wins. The pointer leads into attributes_
    // and holds only until the next tag is read; null means the attribute is absent.
    const Attribute* Find(std::string_view name) const {
        for (const Attribute& a : attributes_)
            if (a.name == name) return &a;
        return nullptr;
    }

    // These have no end tag to pop them, so on the stack they would wrongly become the parents of
    // whatever follows.
    static bool IsVoid(std::string_view tag) {
        return In({"area"sv, "base"sv, "br"sv, "col"sv, "embed"sv, "hr"sv, "img"sv, "input"sv,
                   "link"sv, "meta"sv, "param"sv, "source"sv, "track"sv, "wbr"sv, "keygen"sv},
                  tag);
    }

    static bool ClosesParagraph(std::string_view tag) {
        return In(
            {"address"sv, "article"sv, "aside"sv, "blockquote"sv, "center"sv,   "details"sv,
             "dialog"sv,  "dir"sv,     "div"sv,   "dl"sv,         "fieldset"sv, "figcaption"sv,
             "figure"sv,  "footer"sv,  "form"sv,  "h1"sv,         "h2"sv,       "h3"sv,
             "h4"sv,      "h5"sv,      "h6"sv,    "header"sv,     "hgroup"sv,   "hr"sv,
             "main"sv,    "menu"sv,    "nav"sv,   "ol"sv,         "p"sv,        "pre"sv,
             "section"sv, "table"sv,   "ul"sv,    "li"sv,         "dd"sv,       "dt"sv},
            tag);
    }

    static bool IsHeadingTag(std::string_view tag) {
        return tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6';
    }

    // The index of the nearest open element named tag, stopping at any of the boundaries;
    // -1 when there is none.
    int OpenIndex(std::string_view tag, std::initializer_list<std::string_view> boundaries) const {
        // The count settles the common case of a tag that is not open at all without walking the
        // stack.
        const auto count = openCount_.find(std::string(tag));
        if (count == openCount_.end() || count->second == 0) return -1;
        for (int k = int(open_.size()) - 1; k >= 0; --k) {
            const std::string& t = open_[std::size_t(k)].tag;
            if (t == tag) return k;
            if (In(boundaries, t)) return -1;
        }
        return -1;
    }

    // Removes the element at index too, along with everything opened inside it. All go through
    // Pop, so the texts of links closed this way are judged as well.
    void PopThrough(int index) {
        while (int(open_.size()) > index) Pop();
    }

    void StartTag(const std::string& tag) {
        // Links do not nest: a new one closes the earlier one, with no boundary to stop the
        // search. These implied ends must all come before the parent is read below, or the new
        // element would inherit from one that is already closed.
        if (tag == "a") {
            if (const int k = OpenIndex("a", {}); k >= 0) PopThrough(k);
        }
        if (ClosesParagraph(tag)) {
            const int k = OpenIndex("p", {"td"sv, "th"sv, "table"sv, "button"sv, "html"sv,
                                          "caption"sv, "marquee"sv, "object"sv});
            if (k >= 0) PopThrough(k);
        }
        if (tag == "li") {
            // The boundaries protect outer lists: in "<li><ul><li>" the search meets the ul first,
            // so the outer item stays open, while a second li directly in the same ul closes the
            // first.
            if (const int k = OpenIndex("li", {"ul"sv, "ol"sv, "td"sv, "th"sv, "table"sv}); k >= 0)
                PopThrough(k);
        } else if (tag == "dt" || tag == "dd") {
            for (std::string_view other : {"dt"sv, "dd"sv})
                if (const int k = OpenIndex(other, {"dl"sv, "td"sv, "table"sv}); k >= 0)
                    PopThrough(k);
        } else if (tag == "td" || tag == "th") {
            for (std::string_view other : {"td"sv, "th"sv})
                if (const int k = OpenIndex(other, {"tr"sv, "table"sv}); k >= 0) PopThrough(k);
        } else if (tag == "tr") {
            if (const int k = OpenIndex("tr", {"table"sv}); k >= 0) PopThrough(k);
        } else if (IsHeadingTag(tag) && !open_.empty() && IsHeadingTag(open_.back().tag)) {
            Pop();
        }

        Element e;
        e.tag = tag;
        e.serial = ++serials_;
        if (!open_.empty()) {
            const Element& parent = open_.back();
            e.leftOut = parent.leftOut;
            e.column = parent.column;
            e.pagination = parent.pagination;
            e.block = parent.block;
        }
        const Attribute* id = Find("id");
        const std::string idValue = id ? Decoded(id->value) : std::string();
        const Attribute* role = Find("role");
        const std::string roleValue = role ? Decoded(role->value) : std::string();
        if (In(shape::kLeftOutTags, tag) || (id && In(shape::kLeftOutIds, idValue)) ||
            (role && In(shape::kLeftOutRoles, roleValue)))
            e.leftOut = true;
        // Being present is enough here; the attribute's value is not looked at.
        for (std::string_view attribute : shape::kLeftOutAttributes)
            if (Find(attribute)) e.leftOut = true;
        if (const Attribute* cls = Find("class")) {
            const std::string classes = Decoded(cls->value);
            std::size_t s = 0;
            while (s < classes.size()) {
                while (s < classes.size() && IsBlank(classes[s])) ++s;
                std::size_t t = s;
                while (t < classes.size() && !IsBlank(classes[t])) ++t;
                const std::string_view token = std::string_view(classes).substr(s, t - s);
                if (!token.empty()) {
                    if (In(shape::kLeftOutClasses, token)) e.leftOut = true;
                    // A block inside another takes over with its own serial, so titles in it are
                    // not counted to the outer one.
                    if (token == shape::kResultBlockClass) e.block = e.serial;
                }
                s = t;
            }
        }
        if (id && In(shape::kColumnIds, idValue)) {
            e.column = true;
            sawColumn_ = true;
        }
        if ((id && In(shape::kPaginationIds, idValue)) || In(shape::kPaginationTags, tag) ||
            (role && In(shape::kPaginationRoles, roleValue)))
            e.pagination = true;

        const bool button = tag == "button" || roleValue == "button";
        if (tag == "a") {
            e.anchor = true;
            if (const Attribute* href = Find("href")) {
                e.hasHref = true;
                e.href = Decoded(href->value);
            }
            // The id alone is a sign of a next page; neither the link's text nor an href is
            // needed.
            if (id && In(shape::kNextIds, idValue)) hasNext_ = true;
        }
        if (e.anchor || button) {
            e.signText = true;
            // A label is complete at the start tag and judged at once, while the visible text has
            // to wait for Pop. A button counts only for loading more results, never as a next-page
            // link.
            if (const Attribute* label = Find("aria-label")) {
                const std::string text = SignText(Decoded(label->value));
                if ((e.anchor && IsSignText(PageSign::NextLabel, text)) ||
                    IsSignText(PageSign::MoreResults, text))
                    hasNext_ = true;
            }
        }
        e.heading = tag == shape::kTitleTag || roleValue == shape::kTitleRole;

        if (e.heading && e.anchor && !e.leftOut) {
            // An anchor that is its own title.
            if (e.hasHref) {
                e.taken = true;
                candidates_.push_back({e.href, e.block, e.column});
            }
        } else if (e.heading && !e.leftOut) {
            // A title inside its anchor.
            for (int k = int(open_.size()) - 1; k >= 0; --k) {
                // Only the nearest anchor is looked at. Marking it taken means that a link around
                // two headings yields one candidate, with the block of the first heading. A
                // left-out anchor cannot be met here, as its heading would have inherited the
                // flag.
                Element& a = open_[std::size_t(k)];
                if (!a.anchor) continue;
                if (a.hasHref && !a.taken) {
                    a.taken = true;
                    e.taken = true;
                    candidates_.push_back({a.href, e.block, e.column});
                }
                break;
            }
        } else if (e.anchor && e.hasHref && !e.leftOut) {
            // An anchor inside its title.
            for (int k = int(open_.size()) - 1; k >= 0; --k) {
                // The mirror case: of several links in one heading only the first is taken, so
                // "<h3><a href=x></a><a href=y></a></h3>" yields x alone.
                Element& h = open_[std::size_t(k)];
                if (!h.heading) continue;
                if (!h.taken) {
                    h.taken = true;
                    e.taken = true;
                    candidates_.push_back({e.href, e.block, e.column});
                }
                break;
            }
        }

        // This comes last so that elements which are not kept still have their id, label and title
        // read. The counters below change only for elements that do enter the stack, matching what
        // Pop takes back.
        if (IsVoid(tag) || open_.size() >= kMostOpen) return;
        ++openCount_[e.tag];
        open_.push_back(std::move(e));
        if (open_.back().signText) ++openSigns_;
    }

    void EndTag(const std::string& tag) {
        // Closes whatever was left open inside as well: "</a>" after "<a><span>" pops both. An end
        // tag with no open partner is ignored.
        const int k = OpenIndex(tag, {});
        if (k >= 0) PopThrough(k);
    }

    // The only way off the stack, which keeps openCount_ and openSigns_ in step with it. The stack
    // must not be empty.
    void Pop() {
        Element e = std::move(open_.back());
        open_.pop_back();
        --openCount_[e.tag];
        if (!e.signText) return;
        --openSigns_;
        if (e.textTooLong) return;
        const std::string text = SignText(e.text);
        if ((e.anchor && IsSignText(PageSign::NextText, text)) ||
            IsSignText(PageSign::MoreResults, text))
            hasNext_ = true;
        // A numbered page link is recorded here with its whole text, even when that was split
        // among inner elements.
        if (e.anchor && e.pagination && pagination_.size() < kMostPaginationItems)
            pagination_.push_back({true, text});
    }

    void Text(std::string_view raw) {
        // Most of a page's text lies outside links, buttons and pagination, and is passed over
        // without being decoded.
        if (openSigns_ == 0 && (open_.empty() || !open_.back().pagination)) return;
        std::string text;
        AppendDecoded(text, raw);
        bool inAnchor = false;
        if (openSigns_ > 0) {
            // Each open link or button collects the piece, not just the innermost element, so
            // "Ne<b>xt</b>" adds up to "Next" in the link.
            for (Element& e : open_) {
                if (!e.signText) continue;
                if (e.anchor) inAnchor = true;
                if (e.text.size() + text.size() > kMostSignText)
                    e.textTooLong = true;
                else
                    e.text += text;
            }
        }
        // Text inside a link is left to Pop, or its number would also be listed as a loose text
        // and be taken for the current page. Texts that SignText trims to nothing are skipped.
        if (!inAnchor && !open_.empty() && open_.back().pagination &&
            pagination_.size() < kMostPaginationItems) {
            std::string shown = SignText(text);
            if (!shown.empty()) pagination_.push_back({false, std::move(shown)});
        }
    }

    // The pagination's link to the number after the current page's, which has no link.
    bool NextByPlace() const {
        // The first loose page number is taken as the current page and settles the answer. With
        // link 1, text 2, link 3 the search is for a link "3" after the 2, which is found; with
        // links 1 and 2 and then text 3 there is no "4", so there is no next page.
        for (std::size_t i = 0; i < pagination_.size(); ++i) {
            const PaginationItem& current = pagination_[i];
            if (current.link || !shape::IsPageNumber(current.text)) continue;
            const std::string next = std::to_string(std::stoi(current.text) + 1);
            for (std::size_t j = i + 1; j < pagination_.size(); ++j)
                if (pagination_[j].link && pagination_[j].text == next) return true;
            return false;
        }
        return false;
    }

    std::string_view page_;
    std::vector<Attribute> attributes_;
    std::vector<Element> open_;
    // Open elements by tag; OpenIndex relies on it. An entry that falls to zero stays in the map.
    std::unordered_map<std::string, int> openCount_;
    int openSigns_ = 0;
    // Raised before use, so serials begin at 1 and never match the -1 of "no block".
    int serials_ = 0;
    bool sawColumn_ = false;
    bool hasNext_ = false;
    std::vector<Candidate> candidates_;
    std::vector<PaginationItem> pagination_;
};

}  // namespace

// Each call makes its own Reader, so nothing carries over from one page to the next.
TitledPage ReadTitledResults(std::string_view page, std::string_view serviceHost) {
    return Reader(page).Run(serviceHost);
}
