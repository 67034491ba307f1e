#include "platform/ShortDate.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "base/CodePage.h"
#include "platform/QtText.h"

namespace platform {

namespace {

// The text from the locale's own character set, through UTF-8, into the code page.
std::string FromLocaleCharset(const std::string& text, const char* charset) {
    if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; }))
        return text;  // every supported code page holds ASCII as it is
    std::string utf8;
    if (iconv_t cd = iconv_open("UTF-8", charset); cd != iconv_t(-1)) {
        std::string in = text;
        char* inPtr = in.data();
        std::size_t inLeft = in.size();
        std::string out(in.size() * 4 + 4, '\0');
        char* outPtr = out.data();
        std::size_t outLeft = out.size();
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != std::size_t(-1))
            utf8.assign(out.data(), out.size() - outLeft);
        iconv_close(cd);
    } else {
        utf8 = text;  // a character set iconv does not know: most likely UTF-8 itself
    }
    return FromQString(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

}  // namespace

std::string ShortDate(int year, int month, int day) {
    // Qt's locale keeps its own table of formats, and for C it gives "22 Dec 2026": the C
    // library's locale is the one the system configures.
    locale_t loc = newlocale(LC_TIME_MASK, "", locale_t(0));
    if (loc == locale_t(0)) loc = newlocale(LC_TIME_MASK, "C", locale_t(0));
    if (loc == locale_t(0)) return {};

    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    const std::time_t t = timegm(&tm);
    gmtime_r(&t, &tm);  // fills the weekday, for a format that names it
    char buf[256];
    const std::size_t n = strftime_l(buf, sizeof buf, "%x", &tm, loc);
    const std::string text =
        FromLocaleCharset(std::string(buf, n), nl_langinfo_l(_NL_TIME_CODESET, loc));
    freelocale(loc);
    return text;
}

std::string ShortDateToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Asked once a keyword: the locale is loaded again only when the day, the locale's names or
    // the code page have changed since the last time.
    struct Said {
        int year = 0, month = 0, day = 0, codePage = 0;
        std::string names, text;
    };
    thread_local Said said;
    std::string names;
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        names += value != nullptr ? value : "";
        names += '\0';
    }
    const int year = local.tm_year + 1900, month = local.tm_mon + 1, day = local.tm_mday;
    if (said.text.empty() || said.year != year || said.month != month || said.day != day ||
        said.codePage != base::ActiveCodePage() || said.names != names)
        said = {year,
                month,
                day,
                base::ActiveCodePage(),
                std::move(names),
                ShortDate(year, month, day)};
    return said.text;
}

}  // namespace platform
