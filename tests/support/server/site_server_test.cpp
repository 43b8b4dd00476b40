/*
 * Checks SiteServer from the outside, through real HTTP requests over loopback, and then the
 * stand-alone executable by spawning it as a child process. The in-process tests build their own
 * servers, so logs, holds and failures set in one test do not reach another. Requests go through
 * Get or, when the server is expected to block, GetLater; both give a Fetched copy that can cross
 * threads. Tests of blocking keep one order: block the path, send in the background, wait for the
 * request to be logged, check that it is stuck, then release it. The expected page contents depend
 * on the folders behind the ORVANDO_ macros, which the build must define.
 */
#include "site_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "folders.h"

// POSIX leaves it to the program to declare this. Child passes it to posix_spawn so that the
// spawned server inherits the environment of the tests.
extern char** environ;

namespace orvando::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous enough for a loaded machine; only ever used to tell "finished" from "stuck".
constexpr auto kPatience = 15s;
// How long a blocked request is watched to make sure it really stays blocked.
constexpr auto kStillBlocked = 300ms;

// Capital letters count, because the server matches paths exactly. The concurrent log test also
// depends on the length of this list and on index.html coming first.
const std::vector<std::string> kListedPages = {
    "index.html",       "tv.html",        "radio.html",       "calendario.html",
    "informacion.html", "Brokers.html",   "Concursos.html",   "Redes.html",
    "Youtube.html",     "Novedades.html", "sugerencias.html",
};
// Pages whose "siguiente" target must link back to them through "volver". They are bare file names
// because they are compared directly with the href text.
const std::vector<std::string> kSectionStartPages = {
    "calendario.html", "informacion.html", "Brokers.html",   "Concursos.html",
    "Redes.html",      "Youtube.html",     "Novedades.html",
};
// Ends in a slash so that a file name can be appended as it is; on its own it asks for the folder.
const std::string kPageDir = "/forex/Plimsa/";

// A plain copy of what came back, so that results can travel through futures.
struct Fetched {
  // Tells whether a response arrived at all, not whether it was a success: a 404 has ok true and
  // status 404, while a broken connection has ok false and status 0.
  bool ok = false;
  httplib::Error error = httplib::Error::Unknown;
  int status = 0;
  std::string body;
  httplib::Headers headers;

  // A missing header gives an empty string, so comparing it with an expected value fails the check
  // instead of dereferencing the end iterator.
  std::string Header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// The default read timeout of 10 s is shorter than kPatience, so a request that gets no answer
// ends with ok false before Finishes gives up on it. Tests that must rule that out pass a longer
// one.
httplib::Client MakeClient(const SiteServer& server, std::chrono::seconds read_timeout = 10s) {
  httplib::Client client(server.root());
  client.set_connection_timeout(5s);
  client.set_read_timeout(read_timeout);
  return client;
}

// httplib::Result owns its response and can be moved but not copied, hence the field-by-field
// copy. The error is taken first because it is the one thing available when there is no response
// to dereference.
Fetched Copy(const httplib::Result& result) {
  Fetched fetched;
  fetched.error = result.error();
  if (result) {
    fetched.ok = true;
    fetched.status = result->status;
    fetched.body = result->body;
    fetched.headers = result->headers;
  }
  return fetched;
}

// Builds a new client per call, so calls running at the same time on several threads share no
// connection or client state.
Fetched Get(const SiteServer& server, const std::string& path,
            std::chrono::seconds read_timeout = 10s) {
  auto client = MakeClient(server, read_timeout);
  return Copy(client.Get(path));
}

// The async policy is required: a deferred task would not start until get(), and wait_for would
// report "deferred" instead of ready or timeout. The path is copied, but the server is captured by
// reference and must live until the task has read its root. The future joins its thread on
// destruction, so leaving a test early still waits for the request to end.
std::future<Fetched> GetLater(const SiteServer& server, const std::string& path,
                              std::chrono::seconds read_timeout = 10s) {
  return std::async(std::launch::async,
                    [&server, path, read_timeout] { return Get(server, path, read_timeout); });
}

// Leaves the result in the future, so the caller can still call get() afterwards.
bool Finishes(std::future<Fetched>& future) {
  return future.wait_for(kPatience) == std::future_status::ready;
}
// Takes the whole 300 ms whenever the answer is true, so checking three blocked requests in a row
// costs about 900 ms. It proves nothing about arrival: call WaitForRequest first, or a request
// that has not been sent yet looks blocked too.
bool StaysBlocked(std::future<Fetched>& future) {
  return future.wait_for(kStillBlocked) == std::future_status::timeout;
}

// Reads the folder instead of using kListedPages, so a page added to the sample site is checked
// without touching the tests. Directory order is unspecified, and sorting keeps the runs and their
// traces the same everywhere.
std::vector<std::string> SitePages() {
  std::vector<std::string> pages;
  for (const auto& entry :
       fs::directory_iterator(fs::path(ORVANDO_SAMPLE_SITE_DIR) / "forex" / "Plimsa")) {
    if (entry.path().extension() == ".html") pages.push_back(entry.path().filename().string());
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

// Gives an empty string both when there is no title and when the title is empty; callers treat the
// two alike.
std::string Title(const std::string& html) {
  static const std::regex kTitle("<title>([^<]*)</title>");
  std::smatch match;
  return std::regex_search(html, match, kTitle) ? match[1].str() : std::string();
}

// Either field stays empty when the tag lacks that attribute.
struct Link {
  std::string id;
  std::string href;
};

// The first <a> inside <main>; the walk links must come before any other content link.
std::optional<Link> FirstContentLink(const std::string& html) {
  const auto main = html.find("<main>");
  if (main == std::string::npos) return std::nullopt;
  // The whitespace after the "a" keeps tags such as <article> or <abbr> from matching.
  static const std::regex kAnchor("<a\\s[^>]*>");
  std::smatch tag;
  // The match keeps iterators into the searched string, so the text needs a named variable that
  // outlives the match; a temporary would not compile here.
  const std::string rest = html.substr(main);
  if (!std::regex_search(rest, tag, kAnchor)) return std::nullopt;
  static const std::regex kId("\\bid=\"([^\"]*)\"");
  static const std::regex kHref("\\bhref=\"([^\"]*)\"");
  const std::string text = tag.str();
  std::smatch id;
  std::smatch href;
  Link link;
  if (std::regex_search(text, id, kId)) link.id = id[1].str();
  if (std::regex_search(text, href, kHref)) link.href = href[1].str();
  return link;
}

// The id is pasted into the pattern unescaped, so it must not contain regex metacharacters; plain
// words such as "volver" are fine. The pattern depends on the argument and therefore cannot be
// static like the others. A missing anchor and an anchor without href both give nullopt, which
// compares unequal to any expected name.
std::optional<std::string> LinkById(const std::string& html, const std::string& id) {
  const std::regex anchor("<a\\s[^>]*\\bid=\"" + id + "\"[^>]*>");
  std::smatch tag;
  if (!std::regex_search(html, tag, anchor)) return std::nullopt;
  static const std::regex kHref("\\bhref=\"([^\"]*)\"");
  std::smatch href;
  const std::string text = tag.str();
  if (!std::regex_search(text, href, kHref)) return std::nullopt;
  return href[1].str();
}

// Works on HTML and CSS alike. In href="tv.html" the first group captures tv.html; in
// url('fondo.png') the second captures fondo.png, with the quotes left out.
std::vector<std::string> References(const std::string& text) {
  static const std::regex kReference(
      "\\b(?:href|src|action)=\"([^\"]*)\"|url\\(\\s*['\"]?([^'\")]*)");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kReference);
       it != std::sregex_iterator(); ++it) {
    // Asks whether the group took part, not whether it is empty: href="" matches with an empty
    // first group and must be reported as an empty reference, which the caller then rejects.
    found.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
  }
  return found;
}

// A throwaway pair of folders next to a secret file that must never be served.
class SiteBesideASecret {
 public:
  // The secret sits beside both served folders, so a single ".." from either root would reach it.
  SiteBesideASecret() : base_(folder_.path()) {
    fs::create_directories(base_ / "publico" / "sub");
    fs::create_directories(base_ / "pruebas");
    Write(base_ / "secreto.txt", "CLAVE-SECRETA");
    Write(base_ / "publico" / "pagina.html", "<!DOCTYPE html><title>Página</title><p>hola</p>");
    Write(base_ / "publico" / "sub" / "hoja.css", "p { color: red; }");
    Write(base_ / "pruebas" / "rara.html", "<!DOCTYPE html><title>Rara</title>");
    // This link lies inside the site and its path has no dots, so looking at the request text
    // alone cannot reveal that it leads outside.
    fs::create_symlink(base_ / "secreto.txt", base_ / "publico" / "enlace.txt");
  }
  std::string site() const { return (base_ / "publico").string(); }
  std::string fixtures() const { return (base_ / "pruebas").string(); }

 private:
  static void Write(const fs::path& file, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // server is started on the folder. Binary mode keeps the bytes as given.
    std::ofstream(file, std::ios::binary) << text;
  }
  // Must stay above base_: members are initialised in declaration order, and base_ is built from
  // this folder's path.
  TemporaryFolder folder_{"orvando-site-test"};
  fs::path base_;
};

// ---------------------------------------------------------------------------------------
// Static files

TEST(SiteServerStatic, ServesEveryListedPageAsUtf8Html) {
  SiteServer server;
  for (const auto& page : kListedPages) {
    SCOPED_TRACE(page);
    const Fetched got = Get(server, kPageDir + page);
    // Stops here when nothing came back, since the status and headers would then be just the
    // defaults; the printed error tells why.
    ASSERT_TRUE(got.ok) << httplib::to_string(got.error);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(got.body.find("<title>"), std::string::npos);
  }
}

TEST(SiteServerStatic, ContentTypesFollowTheFileKind) {
  // Declared before the server that uses its folders, so it is destroyed after that server.
  SiteBesideASecret scratch;
  SiteServer sample;
  SiteServer server(scratch.site(), scratch.fixtures());
  struct Case {
    const SiteServer* server;
    std::string path;
    std::string type;
  };
  const std::vector<Case> cases = {
      {&sample, kPageDir + "estilo.css", "text/css; charset=utf-8"},
      {&sample, "/_fixtures/bucle.html", "text/html; charset=utf-8"},
      {&server, "/sub/hoja.css", "text/css; charset=utf-8"},
      {&server, "/_fixtures/rara.html", "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Fetched got = Get(*c.server, c.path);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.Header("Content-Type"), c.type);
  }
}

TEST(SiteServerStatic, FixturesAreServedUnderTheirOwnPrefix) {
  SiteServer server;
  // The loop variable is a std::string so that the literals can be joined with + below.
  for (const std::string file : {"bucle.html", "nueva-ventana.html", "descarga.html"}) {
    SCOPED_TRACE(file);
    const Fetched got = Get(server, "/_fixtures/" + file);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.status, 200);
    EXPECT_FALSE(Title(got.body).empty());
    // The fixtures live outside the site, so they must not leak into its namespace.
    EXPECT_EQ(Get(server, "/" + file).status, 404);
  }
}

TEST(SiteServerStatic, PathsMatchExactlyAndMissingOnesAre404) {
  SiteServer server;
  // Near misses of paths that do exist: other capitals, a slash after a file name, a doubled
  // slash. Folders without an index are here too, since they must give 404 and not a listing. The
  // error text and content type show that the server wrote a page of its own.
  for (const std::string path : {
           "/forex/plimsa/brokers.html",
           "/forex/Plimsa/brokers.html",
           "/forex/plimsa/Brokers.html",
           "/forex/Plimsa/Index.html",
           "/forex/Plimsa/ESTILO.CSS",
           "/forex/Plimsa/no-existe.html",
           "/forex/Plimsa/index.html/",
           "/forex//Plimsa/index.html",
           "/forex/",
           "/",
           "/_fixtures/",
           "/_fixtures/no-existe.html",
           "/_test/no-existe",
       }) {
    SCOPED_TRACE(path);
    const Fetched got = Get(server, path);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.status, 404);
    EXPECT_NE(got.body.find("Error 404"), std::string::npos);
    EXPECT_EQ(got.Header("Content-Type"), "text/html; charset=utf-8");
  }
}

TEST(SiteServerStatic, FolderWithIndexShowsItInsteadOfAListing) {
  SiteServer server;
  const Fetched index = Get(server, kPageDir + "index.html");
  const Fetched folder = Get(server, kPageDir);
  ASSERT_TRUE(folder.ok);
  EXPECT_EQ(folder.status, 200);
  EXPECT_EQ(folder.body, index.body);

  // Without the final slash a browser would resolve a relative link such as estilo.css against
  // /forex/, so the folder must redirect and not answer directly.
  const Fetched bare = Get(server, "/forex/Plimsa");
  ASSERT_TRUE(bare.ok);
  EXPECT_EQ(bare.status, 301);
  EXPECT_EQ(bare.Header("Location"), "/forex/Plimsa/");
}

TEST(SiteServerStatic, NothingOutsideTheServedFoldersCanBeReached) {
  SiteBesideASecret scratch;
  SiteServer server(scratch.site(), scratch.fixtures());
  // Proves that the scratch site is really served. Without it, a server that refused everything
  // would pass all the checks below.
  ASSERT_EQ(Get(server, "/pagina.html").status, 200);

  struct Case {
    std::string request;
    std::string
        seen;  // The decoded path the server must have received, to rule out client-side cleanup.
  };
  // %2e decodes to a dot and %2f to a slash, so "/sub/..%2f..%2fsecreto.txt" reaches the server as
  // "/sub/../../secreto.txt". The request for publico/pagina.html leaves the fixtures and lands in
  // a folder that is served, yet must still be refused. The last case goes through the symbolic
  // link.
  const std::vector<Case> cases = {
      {"/../secreto.txt", "/../secreto.txt"},
      {"/sub/../../secreto.txt", "/sub/../../secreto.txt"},
      {"/%2e%2e/secreto.txt", "/../secreto.txt"},
      {"/sub/..%2f..%2fsecreto.txt", "/sub/../../secreto.txt"},
      {"/./pagina.html", "/./pagina.html"},
      {"/..\\secreto.txt", "/..\\secreto.txt"},
      {"//etc/passwd", "//etc/passwd"},
      {"/_fixtures/../secreto.txt", "/_fixtures/../secreto.txt"},
      {"/_fixtures/../publico/pagina.html", "/_fixtures/../publico/pagina.html"},
      {"/enlace.txt", "/enlace.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // Leaves the log with just the request of this round, so it can be compared with a list of one
    // entry.
    server.ClearLog();
    const Fetched got = Get(server, c.request);
    ASSERT_TRUE(got.ok);
    // Leaves the exact refusal status open; what matters is that the file is not served and that
    // its text does not show up in the body.
    EXPECT_NE(got.status, 200);
    EXPECT_EQ(got.body.find("CLAVE-SECRETA"), std::string::npos);
    EXPECT_EQ(got.body.find("root:"), std::string::npos);
    EXPECT_EQ(server.Requests(), std::vector<std::string>{c.seen});
  }
}

// ---------------------------------------------------------------------------------------
// The sample site itself

TEST(SiteServerSampleSite, PagesHaveDistinctSpanishTitles) {
  SiteServer server;
  std::map<std::string, std::string> page_by_title;
  for (const auto& page : SitePages()) {
    SCOPED_TRACE(page);
    const Fetched got = Get(server, kPageDir + page);
    ASSERT_EQ(got.status, 200);
    EXPECT_NE(got.body.find("<html lang=\"es\">"), std::string::npos);
    EXPECT_NE(got.body.find("<meta charset=\"utf-8\">"), std::string::npos);
    const std::string title = Title(got.body);
    ASSERT_FALSE(title.empty());
    // emplace keeps the first entry on a duplicate, so the iterator points to the page that
    // already had this title and the message can name both.
    const auto [it, inserted] = page_by_title.emplace(title, page);
    EXPECT_TRUE(inserted) << "same title as " << it->second << ": " << title;
  }
  // The loop above walks whatever is on disk, so a deleted page would merely shorten it. This
  // catches the absence.
  for (const auto& page : kListedPages)
    EXPECT_TRUE(fs::exists(fs::path(ORVANDO_SAMPLE_SITE_DIR) / "forex/Plimsa" / page)) << page;
}

TEST(SiteServerSampleSite, EveryPageStartsWithANextLinkAndSectionsWalkBack) {
  SiteServer server;
  for (const auto& page : SitePages()) {
    SCOPED_TRACE(page);
    const Fetched got = Get(server, kPageDir + page);
    const auto first = FirstContentLink(got.body);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->id, "siguiente");
    // A page whose next link led to itself would trap anyone walking the site.
    EXPECT_NE(first->href, page);
    EXPECT_EQ(Get(server, kPageDir + first->href).status, 200) << first->href;
  }
  // Follows one step forward and looks back: the page that calendario.html names as next must have
  // a "volver" link whose href is exactly calendario.html.
  for (const auto& start : kSectionStartPages) {
    SCOPED_TRACE(start);
    const auto next = FirstContentLink(Get(server, kPageDir + start).body);
    ASSERT_TRUE(next.has_value());
    const Fetched next_page = Get(server, kPageDir + next->href);
    EXPECT_EQ(LinkById(next_page.body, "volver"), start);
  }
}

TEST(SiteServerSampleSite, HomeLinksToEveryListedPage) {
  SiteServer server;
  const auto references = References(Get(server, kPageDir + "index.html").body);
  const std::set<std::string> linked(references.begin(), references.end());
  for (const auto& page : kListedPages) {
    if (page != "index.html") {
      EXPECT_TRUE(linked.count(page)) << page;
    }
  }
}

TEST(SiteServerSampleSite, EveryReferenceStaysInsideTheSiteAndResolves) {
  SiteServer server;
  std::vector<std::string> files = SitePages();
  // The stylesheet is included for its url(...) references, which the list of HTML pages would
  // miss.
  files.push_back("estilo.css");
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    const Fetched got = Get(server, kPageDir + file);
    ASSERT_EQ(got.status, 200);
    // The one address written out is the other host's, which stands in for the players' and
    // widgets' own; the page adds its own port to it.
    for (auto at = got.body.find("http://"); at != std::string::npos;
         at = got.body.find("http://", at + 1)) {
      EXPECT_EQ(got.body.compare(at, 17, "http://127.0.0.2:"), 0) << got.body.substr(at, 40);
    }
    EXPECT_EQ(got.body.find("https://"), std::string::npos);
    EXPECT_LT(got.body.size(), 8u * 1024u);
    for (const auto& reference : References(got.body)) {
      SCOPED_TRACE(reference);
      // Has to stop the test, because front() below is undefined on an empty string.
      ASSERT_FALSE(reference.empty());
      // Cuts the query and fragment: "a.html?x#y" becomes "a.html", and a reference with neither
      // is kept whole. A bare "#x" leaves an empty target, which asks for the folder and gets its
      // index.
      const std::string target = reference.substr(0, reference.find_first_of("?#"));
      // Absolute paths only for what the system installs and the generated media.
      if (reference.front() == '/') {
        EXPECT_EQ(reference.rfind("/javascript/", 0), 0u);
        EXPECT_EQ(Get(server, target).status, 200);
      } else {
        EXPECT_EQ(Get(server, kPageDir + target).status, 200);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Media, live feeds and the other host

TEST(SiteServerMedia, GeneratedMediaAndLibrariesHaveTheirTypes) {
  SiteServer server;
  struct Case {
    std::string path;
    std::string type;
  };
  const std::vector<Case> cases = {
      {kPageDir + "media/tv.webm", "video/webm"},
      {kPageDir + "media/radio.opus", "audio/ogg"},
      {kPageDir + "media/directo/directo.m3u8", "application/vnd.apple.mpegurl"},
      {kPageDir + "media/directo/segmento00000.ts", "video/mp2t"},
      {"/javascript/chart.js/chart.min.js", "text/javascript; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Fetched got = Get(server, c.path);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.Header("Content-Type"), c.type);
    // A minimal size, to catch an empty or stub answer that has the right type.
    EXPECT_GT(got.body.size(), 100u);
  }
}

TEST(SiteServerMedia, ByteRangesAnswerWithThePieceAskedFor) {
  SiteServer server;
  const Fetched whole = Get(server, kPageDir + "media/tv.webm");
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(whole.Header("Accept-Ranges"), "bytes");
  const std::size_t size = whole.body.size();
  struct Case {
    std::string range;
    std::size_t from, length;
  };
  // Both ends of a byte range are inclusive, so 0-99 is 100 bytes and 1000-1999 is 1000. The open
  // range starts ten bytes before the end and must give exactly those ten. The file has to be at
  // least 2000 bytes long for the second case to hold.
  const std::vector<Case> cases = {
      {"bytes=0-99", 0, 100},
      {"bytes=1000-1999", 1000, 1000},
      {"bytes=" + std::to_string(size - 10) + "-", size - 10, 10},
  };
  auto client = MakeClient(server);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const Fetched got = Copy(client.Get(kPageDir + "media/tv.webm", {{"Range", c.range}}));
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.status, 206);
    EXPECT_EQ(got.body, whole.body.substr(c.from, c.length));
  }
  // A range that starts beyond the last byte cannot be satisfied and must give 416, not an empty
  // 206.
  EXPECT_EQ(Copy(client.Get(kPageDir + "media/tv.webm",
                            {{"Range", "bytes=" + std::to_string(size + 10) + "-"}}))
                .status,
            416);
}

TEST(SiteServerMedia, LivePlaylistMovesOnEveryTwoSeconds) {
  SiteServer server;
  const Fetched first = Get(server, kPageDir + "media/directo/directo.m3u8");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body.find("#EXT-X-ENDLIST"), std::string::npos) << "a live playlist has no end";
  // With segments starting at 0, 2 and 4 s, number 2 is the newest at 4.5 s and number 3 is due at
  // 6 s. That leaves half a second of margin on one side and a second and a half on the other.
  std::this_thread::sleep_for(4500ms);
  const Fetched later = Get(server, kPageDir + "media/directo/directo.m3u8");
  // A segment every two seconds, the newest three at a time.
  EXPECT_NE(first.body.find("segmento00000.ts?n=0"), std::string::npos) << first.body;
  EXPECT_NE(later.body.find("segmento00002.ts?n=2"), std::string::npos) << later.body;
  EXPECT_EQ(later.body.find("?n=3"), std::string::npos) << later.body;
  // Every segment it names is there.
  const std::regex kSegment("(segmento\\d+\\.ts)");
  for (auto it = std::sregex_iterator(later.body.begin(), later.body.end(), kSegment);
       it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(Get(server, kPageDir + "media/directo/" + (*it)[1].str()).status, 200) << (*it)[1];
  }
}

TEST(SiteServerMedia, QuotesArriveAsEventsSeveralTimesASecondUntilTheClientLeaves) {
  SiteServer server;
  auto client = MakeClient(server);
  std::string received;
  int events = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto result =
      client.Get("/_live/cotizaciones?hz=10", [&](const char* data, std::size_t length) {
        received.append(data, length);
        for (auto at = received.find("\n\n"); at != std::string::npos; at = received.find("\n\n")) {
          // Ids must count up from zero without gaps, so a lost or repeated event fails here.
          EXPECT_EQ(received.rfind("id: " + std::to_string(events) + "\ndata: {", 0), 0u)
              << received.substr(0, at);
          ++events;
          received.erase(0, at + 2);
        }
        // Returning false makes httplib abandon the endless response, which it reports as Canceled
        // below.
        return events < 12;
      });
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(events, 12);
  // Twelve events at ten a second have eleven gaps of 100 ms between them, about 1.1 s, so a full
  // second is a lower bound with some slack.
  EXPECT_GE(took, 1000ms) << "ten a second";
  EXPECT_LT(took, 10s);
  EXPECT_EQ(result.error(), httplib::Error::Canceled);
  EXPECT_EQ(Get(server, "/_live/cotizaciones?hz=0").status, 400);
}

TEST(SiteServerMedia, TheOtherHostAnswersOnTheSamePortAndIsCountedApart) {
  SiteServer server;
  EXPECT_EQ(server.other_root(), "http://127.0.0.2:" + std::to_string(server.port()));
  httplib::Client other(server.other_root());
  other.set_connection_timeout(5s);
  const Fetched widget = Copy(other.Get("/widgets/calendario.html"));
  ASSERT_TRUE(widget.ok) << httplib::to_string(widget.error);
  EXPECT_EQ(widget.status, 200);
  const Fetched rows = Copy(other.Get("/_live/calendario"));
  // The page that shows these rows comes from another origin, and a browser would not let its
  // script read them without this header.
  EXPECT_EQ(rows.Header("Access-Control-Allow-Origin"), "*");
  EXPECT_NE(rows.body.find("\"filas\":["), std::string::npos);
  // The same path on the main host. RequestCount adds up both hosts and gives 2, while the other
  // host's own count stays at 1.
  Get(server, "/widgets/calendario.html");
  EXPECT_EQ(server.RequestCount("/widgets/calendario.html"), 2);
  EXPECT_EQ(server.OtherHostRequestCount("/widgets/calendario.html"), 1);
}

TEST(SiteServerMedia, ReportsAreKeptBySenderAndForgottenWithTheLog) {
  SiteServer server;
  EXPECT_EQ(Get(server, "/_test/informe?de=tv&t=1.50&rs=4").status, 204);
  Get(server, "/_test/informe?de=tv&t=2.00&rs=4");
  Get(server, "/_test/informe?de=radio&t=0.10");
  // "de" picks the sender and is left out; the other parameters are kept as text in name order. So
  // "de=tv&t=1.50&rs=4" is stored as "rs=4&t=1.50", with the final zero intact.
  EXPECT_EQ(server.Reports("tv"), (std::vector<std::string>{"rs=4&t=1.50", "rs=4&t=2.00"}));
  EXPECT_EQ(server.Reports("radio"), std::vector<std::string>{"t=0.10"});
  EXPECT_TRUE(server.Reports("nadie").empty());
  server.ClearLog();
  EXPECT_TRUE(server.Reports("tv").empty());
}

// ---------------------------------------------------------------------------------------
// Holding, hanging and failing on purpose

TEST(SiteServerControl, HeldAndHungRequestsWaitUntilReleased) {
  struct Case {
    const char* name;
    // A pointer to member lets the same steps run for Hold and Hang, which must look alike until
    // released.
    void (SiteServer::*block)(const std::string&);
  };
  for (const Case c : {Case{"Hold", &SiteServer::Hold}, Case{"Hang", &SiteServer::Hang}}) {
    SCOPED_TRACE(c.name);
    SiteServer server;
    const std::string path = kPageDir + "radio.html";
    (server.*c.block)(path);

    std::vector<std::future<Fetched>> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(GetLater(server, path));
    // Waits until all three have arrived, so that what StaysBlocked sees below is the server
    // holding them and not slow client threads.
    ASSERT_TRUE(server.WaitForRequest(path, kPatience, 3));
    EXPECT_EQ(server.Waiting(path), 3);
    // Logged on arrival even though none of them has been answered.
    EXPECT_EQ(server.RequestCount(path), 3);
    const auto log = server.Requests();
    EXPECT_EQ(std::count(log.begin(), log.end(), path), 3);
    for (auto& request : waiting) EXPECT_TRUE(StaysBlocked(request));

    // Blocking one path leaves the others alone.
    EXPECT_EQ(Get(server, kPageDir + "tv.html").status, 200);
    EXPECT_EQ(server.Waiting(kPageDir + "tv.html"), 0);

    server.Release(path);
    for (auto& request : waiting) {
      ASSERT_TRUE(Finishes(request));
      const Fetched got = request.get();
      EXPECT_TRUE(got.ok);
      EXPECT_EQ(got.status, 200);
      EXPECT_NE(got.body.find("Radio"), std::string::npos);
    }
    EXPECT_EQ(server.Waiting(path), 0);
    // Release must also lift the block for requests that come later, not just free those already
    // waiting. Sending this one in the background lets a failure show up as a timed check.
    auto later = GetLater(server, path);
    ASSERT_TRUE(Finishes(later));
    EXPECT_EQ(later.get().status, 200);
  }
}

TEST(SiteServerControl, HoldingAppliesToGeneratedRoutesAndResetLetsGo) {
  SiteServer server;
  // This path is generated and has no file behind it, so the block has to be applied before
  // routing to either kind of answer.
  server.Hold("/_test/download");
  auto request = GetLater(server, "/_test/download");
  ASSERT_TRUE(server.WaitForRequest("/_test/download", kPatience));
  EXPECT_TRUE(StaysBlocked(request));
  EXPECT_EQ(server.Waiting("/_test/download"), 1);

  server.Reset("/_test/download");
  ASSERT_TRUE(Finishes(request));
  const Fetched got = request.get();
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.Header("Content-Type"), "application/octet-stream");
}

TEST(SiteServerControl, ResetAllReleasesEveryBlockedPath) {
  SiteServer server;
  const std::vector<std::string> paths = {kPageDir + "tv.html", "/_test/slow",
                                          "/_fixtures/bucle.html"};
  server.Hold(paths[0]);
  server.Hang(paths[1]);
  server.FailWith(paths[2], 500);
  auto first = GetLater(server, paths[0]);
  // The block was set on the path without a query, yet must catch this request: controls are
  // matched by path alone.
  auto second = GetLater(server, paths[1] + "?ms=0");
  ASSERT_TRUE(server.WaitForRequest(paths[0], kPatience));
  ASSERT_TRUE(server.WaitForRequest(paths[1], kPatience));
  EXPECT_TRUE(StaysBlocked(first));

  server.ResetAll();
  ASSERT_TRUE(Finishes(first));
  ASSERT_TRUE(Finishes(second));
  EXPECT_EQ(first.get().status, 200);
  EXPECT_EQ(second.get().status, 200);
  EXPECT_EQ(Get(server, paths[2]).status, 200);
}

TEST(SiteServerControl, FailWithAnswersThatStatusUntilReset) {
  SiteServer server;
  const std::string path = kPageDir + "Brokers.html";
  for (int status : {404, 500, 503}) {
    SCOPED_TRACE(status);
    server.FailWith(path, status);
    const Fetched failed = Get(server, path);
    ASSERT_TRUE(failed.ok);
    EXPECT_EQ(failed.status, status);
    EXPECT_EQ(failed.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(failed.body.find("Error " + std::to_string(status)), std::string::npos);
    // The error page must replace the real one, so text from the real page must be gone; after
    // Reset the same text is looked for again.
    EXPECT_EQ(failed.body.find("Cómo elegir un broker"), std::string::npos);

    server.Reset(path);
    const Fetched normal = Get(server, path);
    EXPECT_EQ(normal.status, 200);
    EXPECT_NE(normal.body.find("Cómo elegir un broker"), std::string::npos);
  }
}

TEST(SiteServerControl, RedirectSendsThePathElsewhereUntilReset) {
  SiteServer server;
  const std::string path = kPageDir + "Brokers.html";
  server.Redirect(path, "/_fixtures/jornada.html?lado");
  // The client does not follow redirects unless told to, so the 302 itself can be inspected.
  const Fetched moved = Get(server, path);
  ASSERT_TRUE(moved.ok);
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(moved.Header("Location"), "/_fixtures/jornada.html?lado");
  EXPECT_EQ(moved.body.find("Cómo elegir un broker"), std::string::npos);

  server.Reset(path);
  const Fetched normal = Get(server, path);
  EXPECT_EQ(normal.status, 200);
  EXPECT_NE(normal.body.find("Cómo elegir un broker"), std::string::npos);
}

TEST(SiteServerControl, DropCutsTheBodyShort) {
  SiteServer server;
  // Covers both a file from disk and a generated body.
  for (const std::string& path : {kPageDir + "calendario.html", std::string("/_test/big")}) {
    SCOPED_TRACE(path);
    // The controls and the log go by path without query, but the request asks for 1 MB so that the
    // default size is not transferred three times.
    const std::string request = path == "/_test/big" ? path + "?mb=1" : path;
    const Fetched whole = Get(server, request);
    ASSERT_EQ(whole.status, 200);

    server.Drop(path);
    const Fetched dropped = Get(server, request);
    // A client either notices the short read or, at best, gets an incomplete body.
    if (dropped.ok) {
      EXPECT_LT(dropped.body.size(), whole.body.size());
    } else {
      EXPECT_EQ(dropped.error, httplib::Error::Read);
    }
    // The whole and the dropped request; the request after Reset comes later and is not part of
    // this count.
    EXPECT_EQ(server.RequestCount(path), 2);

    server.Reset(path);
    EXPECT_EQ(Get(server, request).body, whole.body);
  }
}

TEST(SiteServerControl, DelayPostponesTheAnswer) {
  SiteServer server;
  const std::string path = kPageDir + "Redes.html";
  server.Delay(path, 400ms);
  const auto start = Clock::now();
  const Fetched got = Get(server, path);
  // Allows 50 ms less than the delay that was set, so small timer differences do not fail the
  // test. The other timing checks leave similar room.
  EXPECT_GE(Clock::now() - start, 350ms);
  EXPECT_EQ(got.status, 200);
  EXPECT_NE(got.body.find("Síguenos"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Shutting down

TEST(SiteServerShutdown, DestructionDoesNotWaitForHungHeldOrIdleClients) {
  // Held by pointer so that the test decides when destruction happens and can run it on another
  // thread.
  auto server = std::make_unique<SiteServer>();
  const std::string hung = kPageDir + "Youtube.html";
  const std::string held = kPageDir + "Novedades.html";
  server->Hang(hung);
  server->Hold(held);

  // A kept-alive connection that sits idle after its answer.
  auto idle = MakeClient(*server);
  idle.set_keep_alive(true);
  ASSERT_EQ(Copy(idle.Get(kPageDir + "tv.html")).status, 200);

  // The 60 s read timeout is well above kPatience. With the default 10 s the clients could give up
  // by themselves, and a destructor that was waiting for them would look as if it had finished on
  // its own.
  auto hung_request = GetLater(*server, hung, 60s);
  auto held_request = GetLater(*server, held, 60s);
  // Both requests must be inside the server before it is destroyed. This also means that the
  // background tasks have already read its root and no longer touch the object.
  ASSERT_TRUE(server->WaitForRequest(hung, kPatience));
  ASSERT_TRUE(server->WaitForRequest(held, kPatience));
  EXPECT_TRUE(StaysBlocked(hung_request));

  // Destroys the server on another thread so that a stuck destructor is noticed by the timed wait
  // below.
  auto destroyed = std::async(std::launch::async, [&server] { server.reset(); });
  ASSERT_EQ(destroyed.wait_for(kPatience), std::future_status::ready);
  ASSERT_TRUE(Finishes(hung_request));
  ASSERT_TRUE(Finishes(held_request));
  const Fetched got = hung_request.get();
  // An error or a refusal is acceptable at shutdown; the normal page is not, since nobody released
  // the path.
  EXPECT_FALSE(got.ok && got.status == 200);
}

TEST(SiteServerShutdown, DestroyingRightAfterConstructionDoesNotHang) {
  auto cycles = std::async(std::launch::async, [] {
    // Each server is destroyed at once, before any request, so shutdown has to cope with a server
    // that has barely started.
    for (int i = 0; i < 20; ++i) SiteServer server;
  });
  EXPECT_EQ(cycles.wait_for(kPatience), std::future_status::ready);
}

// ---------------------------------------------------------------------------------------
// Ports

TEST(SiteServerPort, RootNamesTheLoopbackPort) {
  SiteServer first;
  // Both servers are alive together, which is why their ports must differ.
  SiteServer second;
  EXPECT_GT(first.port(), 0);
  EXPECT_NE(first.port(), second.port());
  EXPECT_EQ(first.root(), "http://127.0.0.1:" + std::to_string(first.port()));
}

TEST(SiteServerPort, AGivenPortIsUsedAndABusyOneRefused) {
  int port = 0;
  {
    // Borrows a free port from the system; the inner block destroys the probe so that the port can
    // be taken again.
    SiteServer probe;
    port = probe.port();
  }
  SiteServer server(ORVANDO_SAMPLE_SITE_DIR, ORVANDO_TEST_FIXTURES_DIR, port);
  EXPECT_EQ(server.port(), port);
  EXPECT_EQ(Get(server, kPageDir + "index.html").status, 200);
  // The port is still held by the server above. The constructor must throw instead of quietly
  // picking another port.
  EXPECT_THROW(SiteServer(ORVANDO_SAMPLE_SITE_DIR, ORVANDO_TEST_FIXTURES_DIR, port),
               std::runtime_error);
}

// ---------------------------------------------------------------------------------------
// Request log

TEST(SiteServerLog, RecordsPathsInArrivalOrderWithoutQuery) {
  SiteServer server;
  const std::vector<std::string> sent = {
      kPageDir + "tv.html", kPageDir + "radio.html?canal=2", kPageDir + "tv.html", "/no-existe",
      "/_test/slow?ms=1",
  };
  // Sent one after another, so the arrival order is known. The 404 must be logged like the rest,
  // and the queries must be cut off.
  for (const auto& path : sent) Get(server, path);
  const std::vector<std::string> expected = {
      kPageDir + "tv.html", kPageDir + "radio.html", kPageDir + "tv.html",
      "/no-existe",         "/_test/slow",
  };
  EXPECT_EQ(server.Requests(), expected);
  EXPECT_EQ(server.RequestCount(kPageDir + "tv.html"), 2);
  EXPECT_EQ(server.RequestCount(kPageDir + "radio.html"), 1);
  EXPECT_EQ(server.RequestCount(kPageDir + "index.html"), 0);

  server.ClearLog();
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(server.RequestCount(kPageDir + "tv.html"), 0);
  Get(server, kPageDir + "index.html");
  EXPECT_EQ(server.Requests(), std::vector<std::string>{kPageDir + "index.html"});
}

TEST(SiteServerLog, ConcurrentRequestsAreAllRecorded) {
  SiteServer server;
  std::vector<std::future<Fetched>> requests;
  // The index wraps around the eleven listed pages: i = 0, 11 and 22 ask for index.html, which
  // gives the count of 3 below.
  for (int i = 0; i < 24; ++i)
    requests.push_back(GetLater(server, kPageDir + kListedPages[i % kListedPages.size()]));
  // Waits for every answer before the log is read. The order of arrival is not fixed here, so the
  // totals are compared and not the sequence.
  for (auto& request : requests) ASSERT_EQ(request.get().status, 200);
  EXPECT_EQ(server.Requests().size(), 24u);
  EXPECT_EQ(server.RequestCount(kPageDir + "index.html"), 3);
}

TEST(SiteServerLog, WaitForRequestWaitsForTheCount) {
  SiteServer server;
  const std::string path = kPageDir + "Concursos.html";

  const auto start = Clock::now();
  EXPECT_FALSE(server.WaitForRequest(path, 200ms));
  EXPECT_GE(Clock::now() - start, 150ms);

  // Sends the path twice with another page in between, which must not count. A wait that returned
  // on the first match, or on any two requests, would see a count of 1 below.
  auto sender = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(100ms);
    Get(server, path);
    Get(server, kPageDir + "tv.html");
    std::this_thread::sleep_for(100ms);
    Get(server, path);
  });
  EXPECT_TRUE(server.WaitForRequest(path, kPatience, 2));
  EXPECT_EQ(server.RequestCount(path), 2);
  // Joins the sender, so no late request can slip in once the log is cleared.
  sender.get();
  EXPECT_FALSE(server.WaitForRequest(path, 50ms, 3));

  server.ClearLog();
  // Waiting counts from the log, so after clearing it the two earlier requests no longer satisfy
  // even a count of one.
  EXPECT_FALSE(server.WaitForRequest(path, 50ms));
}

// ---------------------------------------------------------------------------------------
// Generated routes

TEST(SiteServerRoutes, RedirectLoopPointsAtItself) {
  SiteServer server;
  const Fetched got = Get(server, "/_test/redirect-loop");
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.status, 302);
  EXPECT_EQ(got.Header("Location"), "/_test/redirect-loop");

  auto following = MakeClient(server);
  // A client that follows redirects goes round until httplib's own limit stops it; the log then
  // shows repeated visits beyond the single request above.
  following.set_follow_location(true);
  const auto result = following.Get("/_test/redirect-loop");
  EXPECT_EQ(result.error(), httplib::Error::ExceedRedirectCount);
  EXPECT_GT(server.RequestCount("/_test/redirect-loop"), 2);
}

TEST(SiteServerRoutes, RedirectAwayLeavesTheSite) {
  SiteServer server;
  const Fetched got = Get(server, "/_test/redirect-away");
  EXPECT_EQ(got.status, 302);
  // Names under .example are reserved and belong to no real site. The redirect is checked but not
  // followed.
  EXPECT_EQ(got.Header("Location"), "http://otro-sitio.example/");
}

TEST(SiteServerRoutes, DownloadIsAnAttachment) {
  SiteServer server;
  const Fetched got = Get(server, "/_test/download");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(got.Header("Content-Disposition"), "attachment; filename=\"datos.bin\"");
  EXPECT_FALSE(got.body.empty());
}

TEST(SiteServerRoutes, BigPageHasTheRequestedSizeAndIsComplete) {
  SiteServer server;
  for (int megabytes : {1, 3}) {
    SCOPED_TRACE(megabytes);
    const Fetched got = Get(server, "/_test/big?mb=" + std::to_string(megabytes));
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.Header("Content-Type"), "text/html; charset=utf-8");
    // The bounds leave room around binary megabytes: 1 MiB is 1048576 bytes, between 1000000 and
    // 1100000, and 3 MiB is 3145728, between 3000000 and 3300000.
    EXPECT_GE(got.body.size(), megabytes * 1000000u);
    EXPECT_LE(got.body.size(), megabytes * 1100000u);
    EXPECT_EQ(got.body.rfind("<!DOCTYPE html>", 0), 0u);
    // Together with the check of the beginning, this shows that the page was not cut off at either
    // end.
    EXPECT_TRUE(got.body.ends_with("</html>\n"));
    EXPECT_EQ(got.body.find('\0'), std::string::npos);
  }
  auto client = MakeClient(server);
  // HEAD shows the default size, 20 MiB or 20971520 bytes, without transferring the body.
  const auto head = client.Head("/_test/big");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(20 * 1024 * 1024));
}

TEST(SiteServerRoutes, BadParametersAreRefused) {
  SiteServer server;
  // Zero, text and a negative number for the size, and text for the wait: each must give 400 and
  // not fall back to a default.
  for (const std::string path :
       {"/_test/big?mb=0", "/_test/big?mb=abc", "/_test/big?mb=-2", "/_test/slow?ms=x"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Get(server, path).status, 400);
  }
}

TEST(SiteServerRoutes, SlowPageArrivesAfterTheWait) {
  SiteServer server;
  const auto start = Clock::now();
  const Fetched got = Get(server, "/_test/slow?ms=300");
  EXPECT_GE(Clock::now() - start, 250ms);
  EXPECT_EQ(got.status, 200);
  EXPECT_NE(got.body.find("300 ms"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// The stand-alone server used by the demo

class Child {
 public:
  // Starts the program with its standard output connected to a pipe that ReadLine reads. The first
  // argument must be the path of the executable, since posix_spawn does not search PATH. The
  // strings are needed just until the constructor returns.
  explicit Child(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    // The interface wants char* but does not modify the strings, so casting away const is allowed.
    // The array must end in a null pointer, added below.
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its copy of the write end; otherwise read would not report end of
    // file after the child exits, and ReadLine would wait for its full timeout.
    close(fds[1]);
    out_ = fds[0];
    // posix_spawn returns the error number directly instead of setting errno.
    if (failed != 0) throw std::runtime_error("posix_spawn failed");
  }
  ~Child() {
    // Wait sets the pid to -1 once the child has been collected. The check matters because kill
    // with -1 would signal every process the user is allowed to signal. SIGKILL cannot be ignored,
    // so the waitpid that follows does not hang and leaves no zombie.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }

  // Returns the line without its newline, or nothing on timeout, end of file or a read error; a
  // partial line is dropped. Reading byte by byte leaves whatever follows the newline in the pipe
  // for the next call.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string line;
    while (Clock::now() < deadline) {
      pollfd fd{out_, POLLIN, 0};
      // Waits in slices of 50 ms so that the deadline is checked again even when the child prints
      // nothing. An interrupted poll is simply retried.
      if (poll(&fd, 1, 50) <= 0) continue;
      char c = 0;
      if (read(out_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return std::nullopt;
  }

  // Returns the exit status, or nothing when the child is still running after the timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      int status = 0;
      // With WNOHANG this returns 0 while the child is still running and its pid once it has ended
      // and been collected.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The system may give a collected pid to another process, so it is forgotten here and the
        // destructor leaves it alone.
        pid_ = -1;
        // Death by a signal gives -1, which no real exit status (0 to 255) can equal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // Good as a signal target until Wait has collected the child; it is -1 after that.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST(SiteServerExecutable, AnnouncesItsRootServesAndStopsOnSignal) {
  for (int stop_signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(stop_signal);
    // Port 0 lets the system choose a free port, so the test must learn it from the line the
    // server prints.
    Child child({ORVANDO_SITE_EXECUTABLE, "--port", "0"});
    const auto line = child.ReadLine(kPatience);
    ASSERT_TRUE(line.has_value());
    const std::string prefix = "Sirviendo http://127.0.0.1:";
    ASSERT_EQ(line->rfind(prefix, 0), 0u) << *line;
    // stoi stops at the first character that is not a digit, so anything after the port number
    // does not matter.
    const int port = std::stoi(line->substr(prefix.size()));

    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    const auto page = client.Get(kPageDir + "index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);

    // The kept-alive connection is still open when the signal arrives.
    ASSERT_EQ(kill(child.pid(), stop_signal), 0);
    // Status 0 shows that the program handled the signal and ended normally; the default action of
    // either signal would have made Wait return -1.
    EXPECT_EQ(child.Wait(kPatience), std::optional<int>(0));
  }
}

TEST(SiteServerExecutable, RefusesUnknownArguments) {
  // An option it does not know, a port above the 65535 limit and an option without its value. All
  // must end with status 2; had the server started instead, Wait would time out and return
  // nothing.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {ORVANDO_SITE_EXECUTABLE, "--puerto", "1"},
           {ORVANDO_SITE_EXECUTABLE, "--port", "70000"},
           {ORVANDO_SITE_EXECUTABLE, "--port"},
       }) {
    SCOPED_TRACE(args[1]);
    Child child(args);
    EXPECT_EQ(child.Wait(kPatience), std::optional<int>(2));
  }
}

}  // namespace
}  // namespace orvando::testing
