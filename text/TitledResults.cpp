// The reading of a result page by its titles, the same for the plain client's page and the
// engine's snapshot of the rendered one: one pass of the tokenizer (text/HtmlScan.h) that keeps
// the open elements as a browser would (roughly: the implied ends that result pages rely on), and
// follows the page's shape (text/ResultShape.h) over them. Each open element carries what it
// stands in (left-out block, column, panel, result block, control) and where the nearest open
// element of each kind the implied ends look for is, so no rule walks up the open elements.
#include <algorithm>
#include <array>
#include <cstdint>

#include "text/GoogleUtils.h"
#include "text/HtmlScan.h"
#include "text/ResultShape.h"
#include "text/ServiceWords.h"

namespace text {

namespace {

using html::MakeName;
using html::Name;

// Deeper elements are not kept: a page nested that deep is hostile, not a result page.
constexpr std::size_t kMostOpen = 4096;
// Longer texts are no sign's text.
constexpr std::size_t kMostSignText = 256;
// Links added by Pop and plain texts added by Text share this limit; what comes after it is
// dropped, and the page is still read to its end.
constexpr std::size_t kMostPaginationItems = 1000;

// What a tag is to the implied ends and to the rules.
enum TagKind : std::uint32_t {
    kVoid = 1u << 0,
    kClosesParagraph = 1u << 1,
    kParagraphBoundary = 1u << 2,  // a p outside it is not closed from inside
    kListBoundary = 1u << 3,       // likewise an li
    kDefinitionBoundary = 1u << 4,
    kCellBoundary = 1u << 5,
    kRowBoundary = 1u << 6,
    kParagraph = 1u << 7,
    kListItem = 1u << 8,
    kDefinition = 1u << 9,  // dt, dd
    kCell = 1u << 10,       // td, th
    kRow = 1u << 11,
    kAnchorTag = 1u << 12,
    kHeadingTag = 1u << 13,  // h1 to h6
    kTitleTag = 1u << 14,
    kBasicTitleTag = 1u << 15,
    kControlTag = 1u << 16,
    kLeftOutTag = 1u << 17,
    kPaginationTag = 1u << 18,
    kSectionTag = 1u << 19,
    kCarouselTag = 1u << 20,
    kVideoTag = 1u << 21,
    kAdItemTag = 1u << 22,
};

struct KnownTag {
    std::string_view name;
    std::uint32_t kind;
};

// A small open-addressed table of the tags with a kind; any other tag has none.
class TagKinds {
public:
    TagKinds() {
        constexpr std::uint32_t closes = kClosesParagraph;
        const KnownTag known[] = {
            {"area", kVoid},
            {"base", kVoid},
            {"br", kVoid},
            {"col", kVoid},
            {"embed", kVoid},
            {"hr", kVoid | closes},
            {"img", kVoid},
            {"input", kVoid},
            {"link", kVoid},
            {"meta", kVoid},
            {"param", kVoid},
            {"source", kVoid},
            {"track", kVoid},
            {"wbr", kVoid},
            {"keygen", kVoid},
            {"address", closes},
            {"article", closes},
            {"aside", closes},
            {"blockquote", closes},
            {"center", closes},
            {"details", closes},
            {"dialog", closes},
            {"dir", closes},
            {"div", closes},
            {"dl", closes | kDefinitionBoundary},
            {"fieldset", closes},
            {"figcaption", closes},
            {"figure", closes},
            {"footer", closes},
            {"form", closes},
            {"h1", closes | kHeadingTag},
            {"h2", closes | kHeadingTag},
            {"h3", closes | kHeadingTag},
            {"h4", closes | kHeadingTag},
            {"h5", closes | kHeadingTag},
            {"h6", closes | kHeadingTag},
            {"header", closes},
            {"hgroup", closes},
            {"main", closes},
            {"menu", closes},
            {"nav", closes},
            {"ol", closes | kListBoundary},
            {"p", closes | kParagraph},
            {"pre", closes},
            {"section", closes},
            {"table", closes | kParagraphBoundary | kListBoundary | kDefinitionBoundary |
                          kCellBoundary | kRowBoundary},
            {"ul", closes | kListBoundary},
            {"li", closes | kListItem},
            {"dd", closes | kDefinition},
            {"dt", closes | kDefinition},
            {"td", kParagraphBoundary | kListBoundary | kDefinitionBoundary | kCell},
            {"th", kParagraphBoundary | kListBoundary | kCell},
            {"tr", kCellBoundary | kRow},
            {"button", kParagraphBoundary},
            {"html", kParagraphBoundary},
            {"caption", kParagraphBoundary},
            {"marquee", kParagraphBoundary},
            {"object", kParagraphBoundary},
            {"a", kAnchorTag},
        };
        for (const KnownTag& k : known) Add(MakeName(k.name), k.kind);
        Add(MakeName(shape::kTitleTag), kTitleTag);
        Add(MakeName(shape::kBasicTitleTag), kBasicTitleTag);
        Add(MakeName(shape::kControlTag), kControlTag);
        for (std::string_view tag : shape::kLeftOutTags) Add(MakeName(tag), kLeftOutTag);
        for (std::string_view tag : shape::kPaginationTags) Add(MakeName(tag), kPaginationTag);
        Add(MakeName(shape::kSectionTag), kSectionTag | kCarouselTag);
        Add(MakeName(shape::kCarouselTag), kCarouselTag);
        Add(MakeName(shape::kVideoTag), kVideoTag);
        Add(MakeName(shape::kAdItemTag), kAdItemTag);
    }

    // The kind of name, whose Slot is slot.
    std::uint32_t Of(const Name& name, std::size_t slot) const {
        for (std::size_t i = slot;; i = (i + 1) % kSlots) {
            if (!used_[i]) return 0;
            if (names_[i] == name) return kinds_[i];
        }
    }

private:
public:
    static constexpr std::size_t kSlots = 256;

    // A small hash of a name, also what the open elements are counted by.
    static std::size_t Slot(const Name& name) {
        const std::uint64_t mixed =
            (name.head ^ (name.tail * 31) ^ name.rest) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(mixed >> 56) % kSlots;
    }

private:
    void Add(const Name& name, std::uint32_t kind) {
        std::size_t i = Slot(name);
        while (used_[i] && !(names_[i] == name)) i = (i + 1) % kSlots;
        used_[i] = true;
        names_[i] = name;
        kinds_[i] |= kind;
    }

    std::array<Name, kSlots> names_{};
    std::array<std::uint32_t, kSlots> kinds_{};
    std::array<bool, kSlots> used_{};
};

const TagKinds& Kinds() {
    static const TagKinds kinds;
    return kinds;
}

// What an open element stands in, and what it is.
enum Flag : std::uint32_t {
    kLeftOut = 1u << 0,     // it or an element around it holds no result
    kColumn = 1u << 1,      // it or an element around it is a results column
    kPagination = 1u << 2,  // it or an element around it is the pagination
    kPanel = 1u << 3,       // it or an element around it is a panel about the subject
    kControl = 1u << 4,     // it or an element around it is a control
    kAdArea = 1u << 15,     // it or an element around it holds ads
    kSide = 1u << 16,       // it or an element around it is the side panel
    kPackLinks = 1u << 17,  // it or an element around it is a local pack's box or place
    kCarousel = 1u << 18,   // it or an element around it is a carousel or a section of cards
    kSection = 1u << 19,    // it or an element around it is a section of cards under a heading
    kAiBlock = 1u << 20,    // it or an element around it is the AI overview
    kInherited = kLeftOut | kColumn | kPagination | kPanel | kControl | kAdArea | kSide |
                 kPackLinks | kCarousel | kSection | kAiBlock,
    kAnchor = 1u << 5,
    kHasHref = 1u << 6,
    kHeading = 1u << 7,          // a title element: h3 or the heading role
    kTaken = 1u << 8,            // anchor: taken as a title's; heading: its anchor taken
    kSign = 1u << 9,             // its text is collected (a link or a button)
    kBasicAnchor = 1u << 10,     // an anchor to the redirect whose first text is not yet seen
    kColumnItself = 1u << 11,    // a results column itself, not only inside one
    kPanelItself = 1u << 14,     // a panel itself
    kByRole = 1u << 12,          // a heading by its role alone
    kCard = 1u << 13,            // a title by role in a section that a heading of its own labels
    kHeadText = 1u << 21,        // a heading, whose text is collected for its words
    kDeadText = 1u << 22,        // a collector whose text, by its first letters, is none of those
    kHrefReferences = 1u << 23,  // its href holds a '&', so it may hold a character reference
};

constexpr int kNone = -1;

struct Element {
    Name tag;
    std::uint32_t slot = 0;  // its tag's TagKinds::Slot
    std::uint32_t kind = 0;
    std::uint32_t flags = 0;
    int block = kNone;  // the innermost result block it stands in, by its number
    int item = kNone;   // the block of the results column it stands in, by its number
    // The nearest open element of each kind at or around it that an implied end may close.
    int paragraph = kNone, listItem = kNone, definition = kNone, cell = kNone, row = kNone;
    int anchor = kNone, heading = kNone, basicTitleTag = kNone;
    int adItem = kNone;  // the outermost item of an ad it stands in, by its number
    // Its href as the page writes it, decoded only once it is a title's.
    std::uint32_t hrefStart = 0, hrefSize = 0;
    std::uint32_t signStart = 0;  // where its text begins in the reader's sign text
};

struct Candidate {
    std::uint32_t hrefStart, hrefSize;  // its anchor's href in the page, undecoded
    int block;
    std::uint32_t flags;
};

// An anchor inside a block whose addresses the scan matches the site against, or a card that may
// tell a block's kind, read once the page is: by its href in the page, undecoded.
struct BlockLink {
    PageFeature feature;
    std::uint32_t hrefStart, hrefSize;
};

// A link's text or a loose text in the pagination. Links enter the list when they close and loose
// texts when they are read, which keeps page order for NextByPlace.
struct PaginationItem {
    bool link;
    std::string text;
};

// A list of the shape's words, with a sieve of their lengths and first letters so that the many
// ids and classes of a page that are none of them are passed over without a compare.
class Words {
public:
    explicit Words(const std::vector<std::string_view>& words) : words_(words) {
        for (std::string_view w : words) sieve_ |= Bit(w);
    }
    // All the words of several lists, to pass over at once what is in none of them.
    explicit Words(std::initializer_list<const std::vector<std::string_view>*> lists) {
        for (const auto* list : lists) words_.insert(words_.end(), list->begin(), list->end());
        for (std::string_view w : words_) sieve_ |= Bit(w);
    }
    bool Has(std::string_view value) const {
        if (value.empty() || !(sieve_ & Bit(value))) return false;
        return std::find(words_.begin(), words_.end(), value) != words_.end();
    }

private:
    static std::uint64_t Bit(std::string_view w) {
        return std::uint64_t(1) << ((w.size() * 7 + static_cast<unsigned char>(w[0])) % 64);
    }
    std::vector<std::string_view> words_;
    std::uint64_t sieve_ = 0;
};

struct ShapeWords {
    Words leftOutIds{shape::kLeftOutIds}, panelIds{shape::kPanelIds},
        paginationIds{shape::kPaginationIds}, columnIds{shape::kColumnIds},
        nextIds{shape::kNextIds}, leftOutRoles{shape::kLeftOutRoles},
        paginationRoles{shape::kPaginationRoles}, leftOutClasses{shape::kLeftOutClasses},
        panelClasses{shape::kPanelClasses}, adIds{shape::kAdIds},
        localPackIds{shape::kLocalPackIds}, sideIds{shape::kSideIds}, imagesIds{shape::kImagesIds},
        shoppingClasses{shape::kShoppingClasses},
        anyId{&shape::kLeftOutIds,   &shape::kPanelIds, &shape::kPaginationIds,
              &shape::kColumnIds,    &shape::kNextIds,  &shape::kAdIds,
              &shape::kLocalPackIds, &shape::kSideIds,  &shape::kImagesIds},
        anyClass{&shape::kLeftOutClasses, &shape::kPanelClasses, &shape::kShoppingClasses,
                 &kQuestionClasses};
    static inline const std::vector<std::string_view> kQuestionClasses = {shape::kQuestionClass};
    std::vector<Name> leftOutAttributes = Names(shape::kLeftOutAttributes);

    static std::vector<Name> Names(const std::vector<std::string_view>& words) {
        std::vector<Name> names;
        for (std::string_view w : words) names.push_back(MakeName(w));
        return names;
    }
};

const ShapeWords& Shape() {
    static const ShapeWords words;
    return words;
}

// The first two bytes a sign's text may begin with, ASCII letters lower-cased: those of each word
// of "Next" and "More results", and any pair after a digit (the pagination's numbers) or after
// the first byte of what a sign's text is trimmed of.
class SignStarts {
public:
    SignStarts() {
        for (PageSign sign : {PageSign::NextText, PageSign::MoreResults})
            for (std::string_view w : SignWords(sign))
                if (w.size() >= 2) pairs_[Key(w[0], w[1])] = true;
        for (std::string_view w : SignTrimmed()) any_[Byte(w[0])] = true;
        for (char d = '0'; d <= '9'; ++d) any_[Byte(d)] = true;
    }
    bool May(char first, char second) const {
        return any_[Byte(first)] || pairs_[Key(first, second)];
    }

private:
    static unsigned Byte(char c) { return static_cast<unsigned char>(base::ascii::Lower(c)); }
    static unsigned Key(char a, char b) { return Byte(a) << 8 | Byte(b); }
    std::vector<bool> pairs_ = std::vector<bool>(1u << 16);
    std::array<bool, 256> any_{};
};

const SignStarts& SignStartsOfWords() {
    static const SignStarts starts;
    return starts;
}

// An attribute's value with its character references decoded; scratch holds it when it had any.
inline std::string_view ValueOf(const html::Attribute& a, std::string& scratch) {
    if (!a.references) return a.value;
    scratch.clear();
    html::AppendDecoded(scratch, a.value);
    return scratch;
}

class Reader {
public:
    explicit Reader(std::string_view page)
        : page_(page), kinds_(Kinds()), words_(Shape()), signStarts_(SignStartsOfWords()) {
        open_.reserve(256);
    }

    TitledPage Run(std::string_view serviceHost) {
        html::Scan(page_, *this);
        while (!open_.empty()) Pop();
        // The basic phone page has no title element; its anchors' first texts stand in.
        const int shown = sawColumn_ ? titlesInColumn_ : titlesAnywhere_;
        std::vector<Candidate>& chosen = shown > 0 ? candidates_ : basicCandidates_;
        std::vector<shape::TitleView> titles;
        titles.reserve(chosen.size());
        // The hrefs that hold a reference, decoded one after another; the others are read where
        // the page has them. Decoding only shortens an href, so the views never move.
        std::string decoded;
        bool reserved = false;
        for (const Candidate& c : chosen) {
            if (sawColumn_ && !(c.flags & kColumn)) continue;
            // A panel whose results stand in result blocks holds no other result; one without
            // any (a phone's, whose results have no block of that name) is read by its titles.
            if ((c.flags & kPanel) && c.block == kNone && blocksInPanels_) continue;
            if (c.flags & kCard) continue;
            std::string_view href = page_.substr(c.hrefStart, c.hrefSize);
            if (c.flags & kHrefReferences) {
                if (!reserved) {
                    std::size_t raw = 0;
                    for (const Candidate& d : chosen) raw += d.hrefSize;
                    decoded.reserve(raw);
                    reserved = true;
                }
                const std::size_t start = decoded.size();
                html::AppendDecoded(decoded, href);
                href = std::string_view(decoded).substr(start);
            }
            titles.push_back({href, c.block});
        }
        shape::TitleReading reading = shape::ReadTitles(titles, serviceHost, enclosing_);
        TitledPage out;
        out.links = std::move(reading.links);
        out.titles = reading.titles;
        out.hasNext = hasNext_ || NextByPlace();
        out.features = Features(serviceHost, reading.ads);
        return out;
    }

    // The blocks the page showed, their links read as titles' are.
    PageFeatures Features(std::string_view serviceHost, int titledAds) {
        PageFeatures out = std::move(features_);
        for (const BlockLink& l : blockLinks_) {
            if (l.feature == PageFeature::LocalPack && !out.Has(PageFeature::LocalPack)) continue;
            shape::TitleTarget target = shape::ReadTitleHref(
                html::Decoded(page_.substr(l.hrefStart, l.hrefSize)), serviceHost);
            if (target.kind != shape::Target::Result) continue;
            if (l.feature == PageFeature::TopStories) {
                if (target.link.find(shape::kWatchPath) == std::string::npos)
                    out.present |= FeatureBit(PageFeature::TopStories);
            } else {
                out.links.emplace_back(l.feature, std::move(target.link));
            }
        }
        out.ads = ads_ + titledAds;
        if (out.ads > 0) out.present |= FeatureBit(PageFeature::Ads);
        return out;
    }

    // The tokenizer's side (text/HtmlScan.h).
    bool WantsText() const {
        return openSigns_ > 0 || (!open_.empty() && (open_.back().flags & kPagination));
    }

    void StartTag(const Name& tag, const std::vector<html::Attribute>& attributes) {
        const std::size_t slot = TagKinds::Slot(tag);
        const std::uint32_t kind = kinds_.Of(tag, slot);
        CloseImplied(kind);

        // Made in its place on the open elements, from its parent whole (what it stands in), and
        // taken off again if it holds nothing.
        if (open_.empty())
            open_.emplace_back();
        else
            open_.push_back(open_.back());
        Element& e = open_.back();
        e.tag = tag;
        e.slot = static_cast<std::uint32_t>(slot);
        e.kind = kind;
        e.flags &= kInherited;
        e.hrefStart = e.hrefSize = e.signStart = 0;
        const int index = static_cast<int>(open_.size()) - 1;
        if (kind & ~(kVoid | kClosesParagraph | kBasicTitleTag | kAnchorTag)) {
            if (kind & kParagraphBoundary) e.paragraph = kNone;
            if (kind & kListBoundary) e.listItem = kNone;
            if (kind & kDefinitionBoundary) e.definition = kNone;
            if (kind & kCellBoundary) e.cell = kNone;
            if (kind & kRowBoundary) e.row = kNone;
            if (kind & kParagraph) e.paragraph = index;
            if (kind & kListItem) e.listItem = index;
            if (kind & kDefinition) e.definition = index;
            if (kind & kCell) e.cell = index;
            if (kind & kRow) e.row = index;
            if (kind & kLeftOutTag) e.flags |= kLeftOut;
            if (kind & kPaginationTag) e.flags |= kPagination;
            if (kind & kControlTag) e.flags |= kControl;
            if (kind & kTitleTag) e.flags |= kHeading;
            if (kind & kCarouselTag) e.flags |= kCarousel;
            if (kind & kSectionTag) e.flags |= kSection;
            if (kind & kVideoTag) Show(PageFeature::Videos);
            if ((kind & kAdItemTag) && (e.flags & kAdArea)) NewAdItem(e);
            if (kind & kHeadingTag) e.flags |= kHeadText;
        }
        if (kind & kBasicTitleTag) e.basicTitleTag = index;

        const html::Attribute* href = nullptr;
        const html::Attribute* label = nullptr;
        static constexpr Name kId = MakeName("id"), kClass = MakeName("class"),
                              kRole = MakeName("role"), kHref = MakeName("href"),
                              kLabel = MakeName("aria-label");
        for (const html::Attribute& a : attributes) {
            if (a.key == kId) {
                const std::string_view id = ValueOf(a, scratch_);
                if (!words_.anyId.Has(id)) continue;
                if (words_.leftOutIds.Has(id)) e.flags |= kLeftOut;
                if (words_.panelIds.Has(id)) e.flags |= kPanel | kPanelItself;
                if (words_.paginationIds.Has(id)) e.flags |= kPagination;
                if (words_.columnIds.Has(id)) {
                    e.flags |= kColumn | kColumnItself;
                    sawColumn_ = true;
                }
                if ((kind & kAnchorTag) && words_.nextIds.Has(id)) hasNext_ = true;
                BlockIds(id, e);
            } else if (a.key == kClass) {
                Classes(ValueOf(a, scratch_), e);
            } else if (a.key == kRole) {
                const std::string_view role = ValueOf(a, scratch_);
                if (words_.leftOutRoles.Has(role)) e.flags |= kLeftOut;
                if (words_.paginationRoles.Has(role)) e.flags |= kPagination;
                if (role == shape::kControlRole) e.flags |= kControl;
                if (role == shape::kSideRole) e.flags |= kSide;
                if (role == shape::kTitleRole && !(kind & kTitleTag)) e.flags |= kHeading | kByRole;
            } else if (a.key == kHref) {
                if (!href) href = &a;
            } else if (a.key == kLabel) {
                if (!label) label = &a;
            } else if ((a.key.head & 0xFF) == 'd') {
                for (const Name& attribute : words_.leftOutAttributes)
                    if (a.key == attribute) e.flags |= kLeftOut;
                BlockAttribute(a, e);
            }
        }

        // The blocks of the column, and within a panel its own: a heading that labels one of them
        // (a panel's name, a section's) says nothing of the others.
        if (index > 0 && (open_[std::size_t(index) - 1].flags & (kColumnItself | kPanelItself)) &&
            !(e.flags & (kColumnItself | kPanelItself))) {
            e.item = int(labelled_.size());
            labelled_.push_back(false);
        }
        const bool control = (kind & kControlTag) || (e.flags & kControl);
        if (kind & kAnchorTag) {
            e.flags |= kAnchor;
            e.anchor = index;
            if (href) {
                e.flags |= kHasHref;
                // An href without a value ("<a href>") has no place in the page.
                if (!href->value.empty()) {
                    e.hrefStart = static_cast<std::uint32_t>(href->value.data() - page_.data());
                    e.hrefSize = static_cast<std::uint32_t>(href->value.size());
                }
                if (href->references) e.flags |= kHrefReferences;
                if (!(e.flags & (kLeftOut | kControl)) &&
                    HrefStart(e).substr(0, shape::kBasicTitleHref.size()) == shape::kBasicTitleHref)
                    e.flags |= kBasicAnchor;
                if (e.flags & (kPackLinks | kAiBlock | kCarousel)) BlockAnchor(e);
            }
        }
        if ((e.flags & kAnchor) || control) {
            e.flags |= kSign;
            if (label) {
                const std::string text = SignText(html::Decoded(label->value));
                if (((e.flags & kAnchor) && IsSignText(PageSign::NextLabel, text)) ||
                    IsSignText(PageSign::MoreResults, text))
                    hasNext_ = true;
            }
        }
        // A heading inside a control is its label.
        if (e.flags & kControl) e.flags &= ~kHeading;
        if (e.flags & kHeading) {
            e.flags |= kHeadText;
            // A card titled inside its anchor, in a section of cards: a story, or none.
            if ((e.flags & kSection) && e.anchor != kNone) {
                const Element& a = open_[std::size_t(e.anchor)];
                if (a.hrefSize > 0)
                    blockLinks_.push_back({PageFeature::TopStories, a.hrefStart, a.hrefSize});
            }
            e.heading = index;
            if (!(e.flags & kLeftOut)) {
                ++titlesAnywhere_;
                if (e.flags & kColumn) ++titlesInColumn_;
            }
        }
        Pair(e);

        if ((kind & kVoid) || open_.size() > kMostOpen) {
            open_.pop_back();
            return;
        }
        if (e.flags & (kSign | kHeadText)) {
            e.signStart = static_cast<std::uint32_t>(signText_.size());
            ++openSigns_;
            ++liveTexts_;
            undecided_.push_back(static_cast<int>(open_.size()) - 1);
        }
        ++openBySlot_[e.slot];
    }

    void EndTag(const Name& tag) {
        // An end that closes nothing open is passed over without a look down the open elements,
        // so stray ends under deep nesting cost no more than any other tag.
        // Most ends close the element last opened, which needs no look at all.
        if (!open_.empty() && open_.back().tag == tag) {
            Pop();
            return;
        }
        if (openBySlot_[TagKinds::Slot(tag)] == 0) return;
        for (std::size_t k = open_.size(); k-- > 0;) {
            if (open_[k].tag == tag) {
                PopThrough(static_cast<int>(k));
                return;
            }
        }
    }

    void Text(std::string_view raw) {
        const std::size_t before = signText_.size();
        const Element& top = open_.back();
        // Texts that no open link, button or heading may use are neither kept nor decoded.
        if (openSigns_ > 0 && (liveTexts_ > 0 || (top.flags & kPagination))) {
            html::AppendDecoded(signText_, raw);
            if (!undecided_.empty()) Decide();
        }
        if (top.anchor != kNone && (open_[std::size_t(top.anchor)].flags & kBasicAnchor))
            BasicTitle(raw, top);
        if ((top.flags & kPagination) && top.anchor == kNone &&
            pagination_.size() < kMostPaginationItems) {
            std::string shown = SignText(openSigns_ > 0 ? std::string_view(signText_).substr(before)
                                                        : std::string_view(html::Decoded(raw)));
            if (!shown.empty()) pagination_.push_back({false, std::move(shown)});
        }
    }

private:
    // Tells, for the open texts whose first two letters have come, whether they may be a sign or
    // the AI overview's heading, as Pop would tell: those that may not are read no further.
    void Decide() {
        std::size_t kept = 0;
        for (const int index : undecided_) {
            Element& e = open_[std::size_t(index)];
            const std::string_view text = std::string_view(signText_).substr(e.signStart);
            std::size_t i = 0;
            while (i < text.size() && html::IsBlank(text[i])) ++i;
            if (i + 1 >= text.size()) {
                undecided_[kept++] = index;
                continue;
            }
            const bool may = ((e.flags & kSign) && signStarts_.May(text[i], text[i + 1])) ||
                             ((e.flags & kHeadText) && base::ascii::Lower(text[i]) == 'a');
            if (!may) {
                e.flags |= kDeadText;
                --liveTexts_;
            }
        }
        undecided_.resize(kept);
    }

    // The beginning of an anchor's href, decoded: enough to tell the redirect's.
    std::string_view HrefStart(const Element& e) {
        const std::string_view raw = page_.substr(e.hrefStart, e.hrefSize);
        if (!(e.flags & kHrefReferences)) return raw;
        scratch_.clear();
        html::AppendDecoded(scratch_, raw);
        return scratch_;
    }

    void Classes(std::string_view classes, Element& e) {
        bool newBlock = false;
        for (std::size_t s = 0; s < classes.size();) {
            while (s < classes.size() && html::IsBlank(classes[s])) ++s;
            std::size_t t = s;
            while (t < classes.size() && !html::IsBlank(classes[t])) ++t;
            const std::string_view token = classes.substr(s, t - s);
            if (!token.empty()) {
                if (token == shape::kResultBlockClass && !newBlock) {
                    newBlock = true;
                    enclosing_.push_back(e.block);
                    answered_.push_back(kNoAnswer);
                    e.block = int(enclosing_.size()) - 1;
                    if (e.flags & kPanel) blocksInPanels_ = true;
                } else if (words_.anyClass.Has(token)) {
                    if (words_.leftOutClasses.Has(token))
                        e.flags |= kLeftOut;
                    else if (words_.panelClasses.Has(token))
                        e.flags |= kPanel | kPanelItself;
                    if (words_.shoppingClasses.Has(token)) Show(PageFeature::Shopping);
                    if (token == shape::kQuestionClass) Show(PageFeature::PeopleAlsoAsk);
                }
            }
            s = t;
        }
    }

    // The ends a start tag of this kind implies.
    void CloseImplied(std::uint32_t kind) {
        if (open_.empty()) return;
        if ((kind & kAnchorTag) && open_.back().anchor != kNone) PopThrough(open_.back().anchor);
        if ((kind & kClosesParagraph) && !open_.empty() && open_.back().paragraph != kNone)
            PopThrough(open_.back().paragraph);
        if (open_.empty()) return;
        const Element& top = open_.back();
        if ((kind & kListItem) && top.listItem != kNone)
            PopThrough(top.listItem);
        else if ((kind & kDefinition) && top.definition != kNone)
            PopThrough(top.definition);
        else if ((kind & kCell) && top.cell != kNone)
            PopThrough(top.cell);
        else if ((kind & kRow) && top.row != kNone)
            PopThrough(top.row);
        else if ((kind & kHeadingTag) && (top.kind & kHeadingTag))
            Pop();
    }

    // A title and its anchor, whichever stands inside the other. In an area of ads a title is an
    // ad's, counted and no result.
    void Pair(Element& e) {
        const bool ad = (e.flags & kAdArea) != 0;
        if ((e.flags & kLeftOut) && !ad) return;
        const bool heading = e.flags & kHeading;
        if (heading && (e.flags & kAnchor)) {
            // An anchor that is its own title.
            if (e.flags & kHasHref) {
                e.flags |= kTaken;
                Took(e, e, e, ad);
            }
        } else if (heading && e.anchor != kNone) {
            // A title inside its anchor.
            Element& a = open_[std::size_t(e.anchor)];
            if ((a.flags & kHasHref) && !(a.flags & kTaken)) {
                a.flags |= kTaken;
                e.flags |= kTaken;
                Took(a, e, e, ad);
            }
        } else if ((e.flags & kAnchor) && (e.flags & kHasHref) && e.heading != kNone &&
                   !(e.flags & kControl)) {
            // An anchor inside its title.
            Element& h = open_[std::size_t(e.heading)];
            if (!(h.flags & kTaken)) {
                h.flags |= kTaken;
                e.flags |= kTaken;
                Took(e, e, h, ad);
            }
        }
    }

    // A title found: anchor's href, in the block of at, titled by heading.
    void Took(const Element& anchor, const Element& at, const Element& heading, bool ad) {
        if (ad) {
            CountAd(at);
            return;
        }
        candidates_.push_back({anchor.hrefStart, anchor.hrefSize, at.block,
                               TitleFlags(at, heading) | (anchor.flags & kHrefReferences)});
        // The source of a featured snippet: a title in a block inside one that its answer opens.
        if (at.block == kNone) return;
        if (answered_[std::size_t(at.block)] == kNoAnswer)
            answered_[std::size_t(at.block)] = kTitledFirst;
        int around = enclosing_[std::size_t(at.block)];
        for (std::size_t depth = 0; around != kNone && depth <= enclosing_.size(); ++depth) {
            if (answered_[std::size_t(around)] == kAnswered) {
                Show(PageFeature::FeaturedSnippet);
                blockLinks_.push_back(
                    {PageFeature::FeaturedSnippet, anchor.hrefStart, anchor.hrefSize});
                return;
            }
            around = enclosing_[std::size_t(around)];
        }
    }

    void Show(PageFeature feature) { features_.present |= FeatureBit(feature); }

    // An ad is counted by its first title; the titles after it in its item are its sitelinks.
    void CountAd(const Element& at) {
        if (at.adItem != kNone) {
            if (adCounted_[std::size_t(at.adItem)]) return;
            adCounted_[std::size_t(at.adItem)] = true;
        }
        ++ads_;
    }

    void NewAdItem(Element& e) {
        if (e.adItem != kNone) return;
        e.adItem = static_cast<int>(adCounted_.size());
        adCounted_.push_back(false);
    }

    // What an element's id says of the blocks beside the results.
    void BlockIds(std::string_view id, Element& e) {
        if (words_.adIds.Has(id)) e.flags |= kAdArea;
        if (words_.sideIds.Has(id)) e.flags |= kSide;
        if (words_.imagesIds.Has(id)) Show(PageFeature::Images);
        if (words_.localPackIds.Has(id) && !(e.flags & kSide)) {
            Show(PageFeature::LocalPack);
            e.flags |= kPackLinks;
        }
    }

    // What a data attribute says of them.
    void BlockAttribute(const html::Attribute& a, Element& e) {
        static const Name kAd = MakeName(shape::kAdAttribute),
                          kQuestions = MakeName(shape::kQuestionsAttribute),
                          kPlace = MakeName(shape::kPlaceAttribute),
                          kVideo = MakeName(shape::kVideoAttribute),
                          kKind = MakeName(shape::kKindAttribute);
        if (a.key == kAd) {
            e.flags |= kAdArea;
            NewAdItem(e);
        } else if (a.key == kQuestions) {
            Show(PageFeature::PeopleAlsoAsk);
        } else if (a.key == kPlace) {
            // The id stands on the place's block or on its name's link, beside the place's other
            // links: they are read from the element around it on.
            if (!(e.flags & kSide)) {
                e.flags |= kPackLinks;
                if (open_.size() >= 2) open_[open_.size() - 2].flags |= kPackLinks;
            }
        } else if (a.key == kVideo) {
            Show(PageFeature::Videos);
        } else if (a.key == kKind && ValueOf(a, scratch_) == shape::kImagesKind) {
            Show(PageFeature::Images);
        }
    }

    // An anchor in a block whose links are kept, or a card that may tell a block's kind.
    void BlockAnchor(const Element& e) {
        if (e.hrefSize == 0) return;
        const std::string_view href = page_.substr(e.hrefStart, e.hrefSize);
        if (e.flags & kAiBlock)
            blockLinks_.push_back({PageFeature::AiOverview, e.hrefStart, e.hrefSize});
        else if (e.flags & kPackLinks)
            blockLinks_.push_back({PageFeature::LocalPack, e.hrefStart, e.hrefSize});
        if ((e.flags & kCarousel) && href.find(shape::kWatchPath) != std::string_view::npos)
            Show(PageFeature::Videos);
    }

    // A title's flags as its candidate keeps them: where it stands, and whether it is a card.
    std::uint32_t TitleFlags(const Element& at, const Element& heading) const {
        std::uint32_t flags = at.flags;
        if ((heading.flags & kByRole) && at.item != kNone && labelled_[std::size_t(at.item)])
            flags |= kCard;
        return flags;
    }

    // The first text of an anchor to the redirect: a title when it stands in a block.
    void BasicTitle(std::string_view raw, const Element& top) {
        if (std::all_of(raw.begin(), raw.end(), html::IsBlank)) return;
        Element& a = open_[std::size_t(top.anchor)];
        a.flags &= ~kBasicAnchor;
        if (top.basicTitleTag > top.anchor && !(top.flags & (kLeftOut | kControl)))
            basicCandidates_.push_back(
                {a.hrefStart, a.hrefSize, a.block, top.flags | (a.flags & kHrefReferences)});
    }

    void PopThrough(int index) {
        while (static_cast<int>(open_.size()) > index) Pop();
    }

    void Pop() {
        const Element& e = open_.back();
        // A heading that no anchor made a title labels the section it opens: videos, stories.
        if ((e.flags & kHeading) && !(e.flags & (kTaken | kLeftOut)) && e.item != kNone)
            labelled_[std::size_t(e.item)] = true;
        // A heading that no anchor made a title, in a result block: that block's answer.
        if ((e.flags & kHeading) && !(e.flags & (kTaken | kLeftOut)) && e.block != kNone &&
            answered_[std::size_t(e.block)] == kNoAnswer)
            answered_[std::size_t(e.block)] = kAnswered;
        if (e.flags & (kSign | kHeadText)) {
            --openSigns_;
            if (!(e.flags & kDeadText)) --liveTexts_;
            if (!undecided_.empty() && undecided_.back() == static_cast<int>(open_.size()) - 1)
                undecided_.pop_back();
            const std::size_t size = signText_.size() - e.signStart;
            if ((e.flags & kHeadText) && !(e.flags & kTaken) && size <= kMostSignText)
                HeadingWords(std::string_view(signText_).substr(e.signStart, size));
            if ((e.flags & kSign) && size <= kMostSignText &&
                MaybeSign(std::string_view(signText_).substr(e.signStart, size))) {
                std::string& text = shown_;
                SignText(std::string_view(signText_).substr(e.signStart, size), text);
                if (((e.flags & kAnchor) && IsSignText(PageSign::NextText, text)) ||
                    IsSignText(PageSign::MoreResults, text))
                    hasNext_ = true;
                if ((e.flags & kAnchor) && (e.flags & kPagination) &&
                    pagination_.size() < kMostPaginationItems)
                    pagination_.push_back({true, text});
            }
            if (openSigns_ == 0) signText_.clear();
        }
        --openBySlot_[e.slot];
        open_.pop_back();
    }

    // A heading's words that name the section it opens (the element around it).
    void HeadingWords(std::string_view raw) {
        std::size_t i = 0;
        while (i < raw.size() && html::IsBlank(raw[i])) ++i;
        if (i >= raw.size() || base::ascii::Lower(raw[i]) != 'a' || open_.size() < 2) return;
        SignText(raw, shown_);
        if (!IsSignText(PageSign::AiOverview, shown_)) return;
        Show(PageFeature::AiOverview);
        open_[open_.size() - 2].flags |= kAiBlock;
    }

    // Whether a link's or a button's text may be a sign at all, before it is made one to
    // compare: most are titles and snippets that begin as no sign or number begins. A text whose
    // first two bytes pass is compared in full.
    bool MaybeSign(std::string_view raw) const {
        std::size_t i = 0;
        while (i < raw.size() && html::IsBlank(raw[i])) ++i;
        return i + 1 >= raw.size() || signStarts_.May(raw[i], raw[i + 1]);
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
    const TagKinds& kinds_;
    const ShapeWords& words_;
    const SignStarts& signStarts_;
    std::vector<Element> open_;
    std::array<int, TagKinds::kSlots>
        openBySlot_{};  // how many open elements have a name of each slot
    int openSigns_ = 0;
    int liveTexts_ = 0;           // open texts that are not known to be no sign
    std::vector<int> undecided_;  // open texts whose first two letters have not come, in order
    // The result block around each result block, by number.
    std::vector<int> enclosing_;
    // Whether each block of the results column has a heading of its own, by number.
    std::vector<bool> labelled_;
    bool sawColumn_ = false;
    bool blocksInPanels_ = false;
    bool hasNext_ = false;
    int titlesInColumn_ = 0;
    int titlesAnywhere_ = 0;
    std::string signText_;
    std::string shown_;  // a sign's text as it is compared
    std::string scratch_;
    std::vector<Candidate> candidates_;
    // Whether each result block opens with an answer (a heading that is no title) or with a
    // title, by number: a heading after its block's title is no answer.
    enum Answer : std::uint8_t { kNoAnswer, kAnswered, kTitledFirst };
    std::vector<Answer> answered_;
    std::vector<bool> adCounted_;  // whether each ad's item has its ad counted, by number
    int ads_ = 0;
    std::vector<BlockLink> blockLinks_;
    PageFeatures features_;
    std::vector<Candidate> basicCandidates_;
    std::vector<PaginationItem> pagination_;
};

}  // namespace

TitledPage ReadTitledResults(std::string_view page, std::string_view serviceHost) {
    return Reader(page).Run(serviceHost);
}
}  // namespace text
