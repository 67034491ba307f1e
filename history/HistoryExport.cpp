#include "history/HistoryExport.h"

#include <charconv>

#include "text/Csv.h"

namespace history {

bool ResultPagesCsv(HistoryStore& store, const std::string& site,
                    const std::vector<std::string>& keywords, int codePage, std::string& out) {
    out.clear();
    for (const std::string& keyword : keywords) {
        std::string quotedKeyword = CsvField(keyword);
        const bool ok = store.ForEachLink(site, keyword, codePage, [&](const StoredLink& l) {
            AppendCsvField(out, l.check->time);
            out += ',';
            out += quotedKeyword;
            out += ",\"";
            char digits[16];
            const auto end = std::to_chars(digits, digits + sizeof digits, l.rank).ptr;
            out.append(digits, end);
            out += "\",";
            AppendCsvField(out, l.link);
            out += l.matching ? ",\"*\"\r\n" : ",\"\"\r\n";
        });
        if (!ok) {
            out.clear();
            return false;
        }
    }
    return true;
}

}  // namespace history
