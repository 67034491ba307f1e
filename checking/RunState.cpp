#include "checking/RunState.h"

bool SearchActive = false;
bool FetchPending = false;
bool FetchSucceeded = false;
std::string FetchedText;
platform::TStringList LinkList;
