// UTF-8 from UTF-16, one code unit at a time.
#pragma once

#include <string>

// Each unit is encoded by itself: a surrogate pair gives two three-byte sequences.
std::string WideToUtf8(const std::u16string& w);
