#pragma once

#include <string>

namespace orvando {

// The program's own pages, shown in a pane in place of a page it could not show. Each is short
// and Spanish, and laid out for the part of the pane its window shows.

// The page died twice within the minute (it hung, crashed or asked for too much memory) and
// is not loaded a third time by itself.
std::string ClosedPageNotice();

}  // namespace orvando
