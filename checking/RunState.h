// The run state the window's handlers share with the scans; UI thread only.
#pragma once

#include <string>

#include "base/Classes.h"

extern bool SearchActive;
extern bool FetchPending;
extern bool FetchSucceeded;
extern std::string FetchedText;
extern base::TStringList LinkList;

namespace checking {

// The HTTP component's two reports, as the fetch waits for them: the body delivered, or none.
void FetchDone(const std::string& body);
void FetchFailed();

}  // namespace checking
