#pragma once
// The first start's comparator: a user who has never set one gets the first well-known file
// comparison program that is installed, so that "Compare using ..." is in the context menu of
// a pair from the start.
//
// Error contract: nothing fails; a profile write that fails is not checked (as the settings
// notebook's OK). Threads: the start-up's thread, before the window exists.

#include <string>
#include <vector>

struct AppState;

namespace settings {

// Looked up on PATH in this order.
const std::vector<std::string>& KnownComparators();

// At the first start (the settings hold no finished run and no comparator was ever stored),
// with no comparator set: comparator 1 becomes the first known comparator found on PATH,
// stored in `app` and written to the profile as the notebook's OK writes it. Answers whether
// one was filled in; nothing is written when none is installed.
bool FillKnownComparator(AppState& app);

} // namespace settings
