#pragma once

// Every setting the program makes of the engine, in one place: the process's environment, the
// one context and its data, the one settings object every view shares, and the policies a new
// view starts with. The program's panes and the benchmarks' reference programs both make their
// views here, so that "the same settings" holds by construction.

#include <string>
#include <utility>
#include <vector>

typedef struct _GAppLaunchContext GAppLaunchContext;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebsitePolicies WebKitWebsitePolicies;

namespace orvando::engine {

// The bound of each web process's memory, in megabytes: past the limit the engine frees what
// it can, past the kill threshold (times the limit) it ends the process.
inline constexpr unsigned kMemoryLimitMegabytes = 1024;
inline constexpr double kMemoryKillThreshold = 1.0;

// The bound of the network process, which holds the connections and what pages hand it to
// keep in memory (their blobs, for one); the program's own check ends it past this.
inline constexpr unsigned kNetworkMemoryLimitMegabytes = 768;

// What the pages of one site may keep (IndexedDB, the Cache API; the frames of other hosts in
// its pages count in the site's), past which a page's write fails with QuotaExceededError; and
// what the engine is told the pages of every site may keep together, which was not seen to act
// (two sites in two windows each kept their own quota past it): the bound that holds is the
// site's.
inline constexpr unsigned kOriginStorageMegabytes = 64;
inline constexpr unsigned kTotalStorageMegabytes = 256;

// The bound of all the program's processes together, a ceiling: the web process whose page
// would take them past it ends before they get there.
inline constexpr unsigned kTotalMemoryLimitMegabytes = 3072;

// How the views are drawn: as the program draws them, without the graphics hardware, or as
// the engine would by default (only a benchmark's reference asks for that, for comparison).
enum class Drawing { kProgram, kEngineDefault };

// The environment every engine process inherits and the toolkit reads as it starts. Called
// before the toolkit is initialised (later, the toolkit has already read its own) and before
// any other thread runs, which could be reading the environment. The first call decides.
void SettleEnvironment(Drawing drawing = Drawing::kProgram);

// Gives a launch of another program the session's environment for every variable the program
// set for the engine: the session's value where it had one, none where it had none.
void LeaveOutEnvironment(GAppLaunchContext* launch);

// The environment, when not yet settled, and the toolkit settings the views read. Called once,
// after the toolkit is initialised and before the first view exists.
void PrepareProcess();

// The one context: sandboxed, Spanish, bounded, its pages' storage in a private folder of the
// runtime folder for the run only, the program's module (web_process_extension.h) in each of
// its web processes. Made on the first call.
WebKitWebContext* Context();

// Removes the folder of the pages' storage with everything in it, if the context made one,
// after ending the engine's network process, which would write there as it ends; and the folder
// of the program's module for the web processes. A run that
// returns from main does it by itself at its end; a program that dies of a signal (where
// nothing runs at exit) calls it once its views are gone.
void RemoveStoredData();

// The one settings object every view is made with.
WebKitSettings* Settings();

// The policies a new view is made with; the caller owns the result.
WebKitWebsitePolicies* NewViewPolicies();

// A new view of the context, not related to any other: its page runs in a web process of its
// own, so that nothing one view's page does can stop, slow or end another's. Floating, as
// every new widget.
WebKitWebView* NewView();

// What the engine reports of a view's set-up, as name and value: the settings and policies it
// was made with, the languages its page is told, its context's and store's state (sandbox,
// cache model, memory bounds, storage, quotas, cookies, TLS errors), the environment of this
// process and of the engine's processes below it, what their sandbox lets them see, and the
// toolkit's settings. Two views set up alike give the same list. Call it with the view's page
// loaded: it asks the page and waits in the default main context for the engine's answers.
std::vector<std::pair<std::string, std::string>> Describe(WebKitWebView* view);

}  // namespace orvando::engine
