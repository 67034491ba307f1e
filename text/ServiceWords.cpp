#include "text/ServiceWords.h"

#include "base/Ascii.h"

namespace text {

namespace {

// One wording of one sign. A language with several wordings for a sign has a row for each, as
// Italian has "successivi" and "avanti" for NextText.
struct Entry {
    std::string_view language;
    PageSign sign;
    std::string_view words;
};

// As the service writes them for each interface language. A language may lack a sign: the
// interstitial's words only matter in English, its other markers are no words.
constexpr Entry kTable[] = {
    {"en", PageSign::NextText, "next"},
    {"en", PageSign::NextLabel, "next page"},
    {"en", PageSign::MoreResults, "more results"},
    {"en", PageSign::NoResults, "did not match any documents"},
    {"en", PageSign::Challenge, "our systems have detected unusual traffic"},
    {"en", PageSign::Redirecting,
     "please click here if you are not redirected within a few seconds"},
    {"en", PageSign::AiOverview, "ai overview"},

    {"de", PageSign::NextText, "weiter"},
    {"de", PageSign::NextLabel, "nächste seite"},
    {"de", PageSign::MoreResults, "weitere ergebnisse"},
    {"de", PageSign::NoResults, "übereinstimmenden dokumente gefunden"},
    {"de", PageSign::Challenge, "unsere systeme haben ungewöhnlichen datenverkehr"},

    {"fr", PageSign::NextText, "suivant"},
    {"fr", PageSign::NextLabel, "page suivante"},
    {"fr", PageSign::MoreResults, "plus de résultats"},
    {"fr", PageSign::NoResults, "ne correspond à aucun document"},
    {"fr", PageSign::NoResults, "aucun document ne correspond aux termes de recherche"},
    {"fr", PageSign::Challenge, "nos systèmes ont détecté un trafic exceptionnel"},

    {"es", PageSign::NextText, "siguiente"},
    {"es", PageSign::NextLabel, "página siguiente"},
    {"es", PageSign::MoreResults, "más resultados"},
    {"es", PageSign::NoResults, "no obtuvo ningún resultado"},
    {"es", PageSign::NoResults, "no se han encontrado resultados"},
    {"es", PageSign::Challenge, "nuestros sistemas han detectado tráfico inusual"},

    {"it", PageSign::NextText, "successivi"},
    {"it", PageSign::NextText, "avanti"},
    {"it", PageSign::NextLabel, "pagina successiva"},
    {"it", PageSign::MoreResults, "altri risultati"},
    {"it", PageSign::NoResults, "non ha prodotto risultati in nessun documento"},
    {"it", PageSign::Challenge, "i nostri sistemi hanno rilevato traffico insolito"},

    {"pt", PageSign::NextText, "próxima"},
    {"pt", PageSign::NextText, "seguinte"},
    {"pt", PageSign::NextLabel, "próxima página"},
    {"pt", PageSign::MoreResults, "mais resultados"},
    {"pt", PageSign::NoResults, "não encontrou nenhum documento correspondente"},
    {"pt", PageSign::Challenge, "nossos sistemas detectaram tráfego incomum"},

    {"nl", PageSign::NextText, "volgende"},
    {"nl", PageSign::NextLabel, "volgende pagina"},
    {"nl", PageSign::MoreResults, "meer resultaten"},
    {"nl", PageSign::NoResults, "heeft geen overeenkomstige documenten opgeleverd"},
    {"nl", PageSign::Challenge, "onze systemen hebben ongebruikelijk verkeer"},

    {"pl", PageSign::NextText, "następna"},
    {"pl", PageSign::NextLabel, "następna strona"},
    {"pl", PageSign::MoreResults, "więcej wyników"},
    {"pl", PageSign::NoResults, "nie została odnaleziona"},
    {"pl", PageSign::Challenge, "nasze systemy wykryły nietypowy ruch"},

    {"ru", PageSign::NextText, "Следующая"},
    {"ru", PageSign::NextLabel, "Следующая страница"},
    {"ru", PageSign::MoreResults, "Ещё результаты"},
    {"ru", PageSign::MoreResults, "Больше результатов"},
    {"ru", PageSign::NoResults, "ничего не найдено"},
    {"ru", PageSign::Challenge, "Наши системы зарегистрировали подозрительный трафик"},

    {"ja", PageSign::NextText, "次へ"},
    {"ja", PageSign::NextLabel, "次のページ"},
    {"ja", PageSign::MoreResults, "その他の検索結果"},
    {"ja", PageSign::NoResults, "に一致する情報は見つかりませんでした"},
    {"ja", PageSign::Challenge, "通常と異なるトラフィックが検出されました"},
};

// Trimmed from the ends of a sign's text besides ASCII blanks: the no-break, narrow no-break and
// thin spaces, and the arrows and angle quotes beside "Next".
const std::vector<std::string_view> kTrimmed = {
    "\xC2\xA0",     "\xE2\x80\xAF", "\xE2\x80\x89", ">",           "<", "\xC2\xBB", "\xC2\xAB",
    "\xE2\x80\xBA", "\xE2\x80\xB9", "\xE2\x86\x92", "\xE2\x86\x90"};

bool IsAsciiBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The length of the blank or trimmed sign at the start (front) or end of text; 0 if none.
std::size_t TrimmedAt(std::string_view text, bool front) {
    // Needed before front() and back(), which are undefined on an empty view.
    if (text.empty()) return 0;
    if (IsAsciiBlank(front ? text.front() : text.back())) return 1;
    // The signs are several bytes long in UTF-8, so each is compared and removed whole; cutting
    // one byte would leave a broken character. At the end the size is tested first, because the
    // subtraction would wrap on a shorter text and substr would throw.
    auto matches = [&](std::string_view s) {
        return front ? text.substr(0, s.size()) == s
                     : text.size() >= s.size() && text.substr(text.size() - s.size()) == s;
    };
    for (std::string_view s : kTrimmed)
        if (matches(s)) return s.size();
    return 0;
}

}  // namespace

// The list is filled during static initialization, so another file's static initializer must not
// rely on it or on SignText.
const std::vector<std::string_view>& SignTrimmed() {
    return kTrimmed;
}

// Gathers the wordings of all languages in table order. The views point at string literals, so
// they stay valid after the returned vector is gone.
std::vector<std::string_view> SignWords(PageSign sign) {
    std::vector<std::string_view> out;
    for (const Entry& e : kTable)
        if (e.sign == sign) out.push_back(e.words);
    return out;
}

// The language must equal the table's code exactly: "pt" finds entries, "pt-BR" finds none. There
// is no fallback to English, so a sign the language lacks, such as Redirecting for "de", gives an
// empty vector.
std::vector<std::string_view> SignWords(PageSign sign, std::string_view language) {
    std::vector<std::string_view> out;
    for (const Entry& e : kTable)
        if (e.sign == sign && e.language == language) out.push_back(e.words);
    return out;
}

std::string SignText(std::string_view text) {
    std::string out;
    SignText(text, out);
    return out;
}

void SignText(std::string_view text, std::string& out) {
    for (std::size_t n; (n = TrimmedAt(text, true)) != 0;) text.remove_prefix(n);
    for (std::size_t n; (n = TrimmedAt(text, false)) != 0;) text.remove_suffix(n);
    out.clear();
    out.reserve(text.size());
    bool blank = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = IsAsciiBlank(text[i]) ? 1 : 0;
        if (n == 0 && text.substr(i, 2) == "\xC2\xA0") n = 2;
        if (n != 0) {
            blank = true;
            i += n;
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += base::ascii::Lower(text[i++]);
    }
}

// Compares byte for byte, so the text must come from SignText: "Next" as shown on a page would
// miss the entry "next". Equality also keeps "next page" from counting as NextText.
bool IsSignText(PageSign sign, std::string_view text) {
    for (const Entry& e : kTable)
        if (e.sign == sign && e.words == text) return true;
    return false;
}

bool ContainsSignWords(PageSign sign, std::string_view page) {
    for (const Entry& e : kTable)
        if (e.sign == sign && base::ascii::ContainsNoCase(page, e.words)) return true;
    return false;
}
}  // namespace text
