// The window's private operations, for the tests and benchmarks that drive them directly.
#pragma once

#include <string>

#include "window/GoogleU1.h"

struct TForm1Access {
    static int ScanWithListing(TForm1& f, const std::string& keyword, const std::string& url,
                               int pages) {
        return f.ScanWithListing(keyword, url, pages).position;
    }
    static int ScanQuiet(TForm1& f, const std::string& keyword, const std::string& url, int pages) {
        return f.ScanQuiet(keyword, url, pages).position;
    }
    // The whole outcome of a quiet scan.
    static checking::ScanOutcome Scan(TForm1& f, const std::string& keyword, const std::string& url,
                                      int pages) {
        return f.ScanQuiet(keyword, url, pages);
    }
    static void ShowKeywordTable(TForm1& f, const TURLKeywords& k) { f.ShowKeywordTable(k); }
    static void StoreKeywordTable(TForm1& f, TURLKeywords& k) { f.StoreKeywordTable(k); }
    static void LoadTrackingData(TForm1& f) { f.LoadTrackingData(); }
    // Where the scans' pages come from: the plain client, or the engine once it was needed.
    static checking::PageSource& Pages(TForm1& f) { return *f.pages_; }
    static void SaveTrackingData(TForm1& f) { f.SaveTrackingData(); }
};
