// The signs of the service's pages that are written in the page's language, in one table: the
// plain reading takes them from here, and so does the browser engine's script (its helper hands
// them over). Words are UTF-8, as the service writes its pages, with ASCII letters lower-cased;
// other letters stand as the service writes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text {

enum class PageSign {
    NextText,     // the text of the link to the next page
    NextLabel,    // that link's accessible label
    MoreResults,  // a control that loads more results into the page
    NoResults,    // the service's words for a query without results
    Challenge,    // the unusual-traffic challenge's words
    Redirecting,  // the JavaScript-required interstitial's words
    AiOverview,   // the heading of the answer the service writes itself, above the results
};

// The words of a sign in every language of the table, in table order.
std::vector<std::string_view> SignWords(PageSign sign);
// The words of a sign in one language (none for a language the table does not hold).
std::vector<std::string_view> SignWords(PageSign sign, std::string_view language);

// A link's or a label's text as it is compared with the words: blanks (no-break spaces too) and
// the arrows pages put beside "Next" trimmed from both ends, runs of blanks made one, ASCII
// letters lower-cased.
std::string SignText(std::string_view text);
// The same into out (emptied first), for a caller that reads many texts and keeps one buffer.
void SignText(std::string_view text, std::string& out);
// What SignText trims besides ASCII blanks, each a UTF-8 character.
const std::vector<std::string_view>& SignTrimmed();
// Whether a text (as SignText makes it) is one of the sign's words.
bool IsSignText(PageSign sign, std::string_view text);
// Whether the sign's words stand anywhere in a page, ASCII letters in any case.
bool ContainsSignWords(PageSign sign, std::string_view page);
}  // namespace text
