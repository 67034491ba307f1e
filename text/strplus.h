// Plain text search and replace over single-byte text. Positions are 1-based; 0 is "not found".
#pragma once

#include <string>

// Position of the first occurrence of pattern in text at or after start, byte for byte; 0 if none.
int FindTextFrom(const std::string& pattern, const std::string& text, int start);

// text with every occurrence of oldPattern replaced by newPattern, letter case ignored in finding
// them (through the active code page's byte tables: under UTF-8 the ASCII letters); occurrences do
// not overlap and newPattern is never searched.
std::string ReplacePattern(const std::string& text, const std::string& oldPattern,
                           const std::string& newPattern);
