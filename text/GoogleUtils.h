// Cuts the result links out of one search result page.
#pragma once

#include <string>

#include "base/Classes.h"

// Empties links, appends the page's result links in page order and returns how many it appended.
// A result link is the href of an anchor written "<p><a href=" in any letter case; an anchor right
// after "]</b></font></span>" counts too.
int ExtractResultLinks(const std::string& pageText, platform::TStringList& links);
