#include "checking/RunState.h"

bool SearchActive = false;
bool FetchPending = false;
bool FetchSucceeded = false;
std::string FetchedText;
base::TStringList LinkList;

namespace checking {

void FetchDone(const std::string& body) {
    FetchedText = body;
    FetchSucceeded = true;
    FetchPending = false;
}

void FetchFailed() {
    FetchSucceeded = false;
    FetchPending = false;
}

}  // namespace checking
