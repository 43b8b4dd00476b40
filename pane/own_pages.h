#pragma once

#include <string>

namespace orvando {

// The program's own pages, shown in a pane in place of a page it could not show: short,
// Spanish, with the program's icon, and laid out for the part of the pane its window shows (a
// pane may overhang its window, which cuts it off). The engine's own error pages, in English,
// never show.

// Why the page is not there.
enum class OwnPageKind {
  // The site could not be reached now (refused, no such host, cut off before it answered):
  // the window asks for the page again by itself.
  kUnreachable,
  // The address is not one a window shows: another scheme than the web's, as a redirect to a
  // file of the machine.
  kRefused,
  // The page arrived, but as nothing the program shows: another type than a web page's,
  // damaged, empty, or redirecting without end.
  kCannotShow,
  // The page's web process died twice within the minute, and the page is not loaded again.
  kClosed,
};

// The part of the pane that its window shows, in the pane's own pixels from its left edge.
struct VisiblePart {
  int left = 0;
  int width = 0;
};

struct OwnPage {
  OwnPageKind kind;
  // For kCannotShow, what arrived, in words ("un archivo de tipo application/octet-stream");
  // for kRefused, the address refused.
  std::string detail;
  // For kUnreachable, in how many seconds the window tries again.
  int retry_seconds = 0;
};

// The page's title, by which the program's own pages are told apart.
std::string OwnPageTitle(OwnPageKind kind);

// The whole document.
std::string OwnPageHtml(const OwnPage& page, VisiblePart visible);

}  // namespace orvando
