#include "site_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>

#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#ifndef ORVANDO_SAMPLE_SITE_DIR
#error "ORVANDO_SAMPLE_SITE_DIR must name the sample site folder"
#endif
#ifndef ORVANDO_TEST_FIXTURES_DIR
#error "ORVANDO_TEST_FIXTURES_DIR must name the test fixtures folder"
#endif
#ifndef ORVANDO_MEDIA_DIR
#error "ORVANDO_MEDIA_DIR must name the folder of the generated media"
#endif

namespace orvando::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kHost = "127.0.0.1";
// The players and widgets that the site embeds come from other hosts; this one stands in for
// them. It answers the same requests on the same port, so a page finds it from its own address.
constexpr std::string_view kOtherHost = "127.0.0.2";
constexpr std::string_view kFixturesPrefix = "/_fixtures/";
constexpr std::string_view kTestPrefix = "/_test/";
// Feeds that a live page reads: they are generated, and some never end.
constexpr std::string_view kLivePrefix = "/_live/";
// The generated media sit in the build tree, not in the site's folder.
constexpr std::string_view kMediaPrefix = "/forex/Plimsa/media/";
constexpr std::string_view kLivePlaylist = "/forex/Plimsa/media/directo/directo.m3u8";
// Script libraries are served from where Debian installs them, as a web server of the
// system would.
constexpr std::string_view kScriptsPrefix = "/javascript/";
constexpr std::string_view kScriptsDir = "/usr/share/javascript";
// The live channel's segments, as the media script cuts them.
constexpr int kLiveSegments = 6;
constexpr std::chrono::milliseconds kLiveSegmentLength{2000};
constexpr int kLiveWindow = 3;
constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::size_t kMegabyte = 1024 * 1024;
constexpr std::size_t kStreamPiece = 64 * 1024;

// What one request turned into, before it is handed to httplib. Keeping the body apart
// from the httplib response lets Drop cut any answer short, generated or read from disk.
struct Reply {
  int status = 200;
  std::string content_type = std::string(kHtml);
  httplib::Headers headers;
  std::string body;
  // Set for answers too large to hold in memory: the body is `stream_size` bytes long and
  // `piece` appends the bytes in [offset, offset + length) to its output.
  std::size_t stream_size = 0;
  std::function<void(std::size_t offset, std::size_t length, std::string& out)> piece;
  // Set for answers that have no end: each call sends the next part, or returns false to
  // close the connection. Sent in chunks, under no length.
  std::function<bool(httplib::DataSink& sink)> endless;

  std::size_t size() const { return piece ? stream_size : body.size(); }
  void AppendRange(std::size_t offset, std::size_t length, std::string& out) const {
    if (piece) {
      piece(offset, length, out);
    } else {
      out.append(body, offset, length);
    }
  }
};

std::string ReasonInSpanish(int status) {
  switch (status) {
    case 400:
      return "Petición incorrecta";
    case 401:
      return "Se necesita autenticación";
    case 403:
      return "Acceso prohibido";
    case 404:
      return "Página no encontrada";
    case 405:
      return "Método no permitido";
    case 408:
      return "Tiempo de espera agotado";
    case 429:
      return "Demasiadas peticiones";
    case 500:
      return "Error interno del servidor";
    case 502:
      return "Puerta de enlace incorrecta";
    case 503:
      return "Servicio no disponible";
    case 504:
      return "La puerta de enlace no respondió a tiempo";
    default:
      return "Error del servidor";
  }
}

Reply ErrorReply(int status) {
  Reply reply;
  reply.status = status;
  const std::string reason = ReasonInSpanish(status);
  reply.body =
      "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n<title>Error " +
      std::to_string(status) + " — " + reason + "</title>\n</head>\n<body>\n<h1>Error " +
      std::to_string(status) + "</h1>\n<p>" + reason +
      ". No se ha podido mostrar la página solicitada.</p>\n</body>\n</html>\n";
  // A browser asks for credentials only when the site says how to give them.
  if (status == 401) reply.headers.emplace("WWW-Authenticate", "Basic realm=\"Orvando\"");
  return reply;
}

Reply HtmlReply(const std::string& title, const std::string& paragraph) {
  Reply reply;
  reply.body = "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
               title + "</title>\n</head>\n<body>\n<h1>" + title + "</h1>\n<p>" + paragraph +
               "</p>\n</body>\n</html>\n";
  return reply;
}

std::string ContentTypeFor(const fs::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::map<std::string, std::string> kTypes = {
      {".html", std::string(kHtml)},
      {".htm", std::string(kHtml)},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".webm", "video/webm"},
      {".mp4", "video/mp4"},
      {".ts", "video/mp2t"},
      {".m3u8", "application/vnd.apple.mpegurl"},
      {".opus", "audio/ogg"},
      {".ogg", "audio/ogg"},
      {".oga", "audio/ogg"},
      {".mp3", "audio/mpeg"},
  };
  const auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

// Relative request paths are checked piece by piece instead of being trusted to the file
// system: "..", "." and empty segments never name anything in the site, and backslashes or
// NUL bytes only ever appear in attempts to escape it.
bool IsPlainRelativePath(std::string_view rel) {
  if (rel.find('\\') != std::string_view::npos || rel.find('\0') != std::string_view::npos)
    return false;
  std::size_t start = 0;
  while (start <= rel.size()) {
    const std::size_t end = std::min(rel.find('/', start), rel.size());
    const std::string_view segment = rel.substr(start, end - start);
    const bool last = end == rel.size();
    // An empty last segment is the trailing slash of a folder request.
    if ((segment.empty() && !last) || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

bool IsInside(const fs::path& root, const fs::path& candidate) {
  const auto [root_end, candidate_end] =
      std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
  (void)candidate_end;
  return root_end == root.end();
}

std::optional<std::string> ReadWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

std::optional<long> NumberParam(const httplib::Request& req, const char* name) {
  if (!req.has_param(name)) return std::nullopt;
  const std::string text = req.get_param_value(name);
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The live channel's playlist at a moment: the last few segments of an endless programme,
// which loops the generated segments. Each loop starts a new run of time stamps.
std::string LivePlaylist(std::chrono::milliseconds elapsed) {
  const long newest = static_cast<long>(elapsed / kLiveSegmentLength);
  const long first = std::max(0L, newest - kLiveWindow + 1);
  std::ostringstream out;
  out << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
      << "#EXT-X-MEDIA-SEQUENCE:" << first << "\n"
      << "#EXT-X-DISCONTINUITY-SEQUENCE:" << first / kLiveSegments << "\n";
  for (long n = first; n <= newest; ++n) {
    if (n != first && n % kLiveSegments == 0) out << "#EXT-X-DISCONTINUITY\n";
    char name[32];
    std::snprintf(name, sizeof name, "segmento%05ld.ts", n % kLiveSegments);
    out << "#EXTINF:2.0,\n" << name << "?n=" << n << "\n";
  }
  return std::move(out).str();
}

// One event of the quotes feed: five pairs moving a little around their usual price.
std::string QuotesEvent(std::uint64_t n) {
  static constexpr struct {
    const char* pair;
    double base;
    double step;
  } kPairs[] = {{"EUR/USD", 1.0842, 0.0004},
                {"GBP/USD", 1.2710, 0.0005},
                {"USD/JPY", 151.32, 0.04},
                {"USD/CHF", 0.8815, 0.0003},
                {"AUD/USD", 0.6604, 0.0003}};
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out << "id: " << n << "\ndata: {\"n\":" << n << ",\"cotizaciones\":[";
  for (std::size_t i = 0; i < std::size(kPairs); ++i) {
    // A slow wave per pair, out of phase with the others, with a small wobble on top.
    const double t = static_cast<double>(n) / 8.0 + static_cast<double>(i);
    const double price =
        kPairs[i].base + kPairs[i].step * (6.0 * std::sin(t / 5.0) + std::sin(t * 1.7));
    out << (i ? "," : "") << "{\"par\":\"" << kPairs[i].pair
        << "\",\"precio\":" << std::setprecision(kPairs[i].base > 10 ? 2 : 4) << price << "}";
  }
  out << "]}\n\n";
  return std::move(out).str();
}

// The rows of the embedded calendar at a moment: the same events, with the latest figure
// changing as the feed is asked again.
std::string CalendarRows(std::uint64_t n) {
  static constexpr struct {
    const char* hora;
    const char* divisa;
    const char* evento;
    const char* impacto;
  } kRows[] = {{"08:00", "EUR", "IPC de Alemania", "medio"},
               {"10:30", "GBP", "PIB del Reino Unido", "alto"},
               {"14:30", "USD", "Peticiones de subsidio", "medio"},
               {"16:00", "USD", "Confianza del consumidor", "bajo"}};
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out << "{\"n\":" << n << ",\"filas\":[";
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const double actual = 0.1 * static_cast<double>((n + 3 * i) % 9) - 0.3;
    out << (i ? "," : "") << "{\"hora\":\"" << kRows[i].hora << "\",\"divisa\":\""
        << kRows[i].divisa << "\",\"evento\":\"" << kRows[i].evento << "\",\"impacto\":\""
        << kRows[i].impacto << "\",\"actual\":\"" << std::setprecision(1) << actual << " %\"}";
  }
  out << "]}";
  return std::move(out).str();
}

// The big page is generated from its offset alone so that it can be streamed in any piece
// size without keeping state between pieces. The filler is plain ASCII so that cutting it
// anywhere never splits a character.
void AppendBigPage(std::size_t total, std::size_t offset, std::size_t length, std::string& out) {
  static const std::string kHead =
      "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Página grande de pruebas</title>\n</head>\n<body>\n<h1>Página grande de "
      "pruebas</h1>\n<pre>\n";
  static const std::string kTail = "\n</pre>\n</body>\n</html>\n";
  static const std::string kFiller =
      "EUR/USD 1.0842  GBP/USD 1.2710  USD/JPY 151.32  USD/CHF 0.8815  relleno\n";
  const std::size_t end = std::min(total, offset + length);
  for (std::size_t pos = offset; pos < end;) {
    if (pos < kHead.size()) {
      const std::size_t n = std::min(kHead.size() - pos, end - pos);
      out.append(kHead, pos, n);
      pos += n;
    } else if (pos >= total - kTail.size()) {
      const std::size_t from = pos - (total - kTail.size());
      out.append(kTail, from, end - pos);
      pos = end;
    } else {
      const std::size_t from = (pos - kHead.size()) % kFiller.size();
      const std::size_t n =
          std::min({kFiller.size() - from, end - pos, total - kTail.size() - pos});
      out.append(kFiller, from, n);
      pos += n;
    }
  }
}

// httplib listens with a backlog of 5, and a browser opening a page starts more connections
// than that at once; the overflow is dropped by the kernel and only retried a second later.
// The listening socket is a protected member, so a subclass widens the backlog after binding.
class WideBacklogServer : public httplib::Server {
 public:
  void WidenBacklog() {
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
  }
  // Gives up a socket bound but never listened on; the library keeps it otherwise.
  void CloseUnused() {
    if (svr_sock_ != INVALID_SOCKET) ::close(svr_sock_);
    svr_sock_ = INVALID_SOCKET;
  }
};

}  // namespace

struct SiteServer::Impl {
  struct Rule {
    bool held = false;
    bool hang = false;
    std::chrono::milliseconds delay{0};
    int fail_status = 0;
    bool drop = false;
    std::string redirect_to;
    std::string content_type;
  };

  Impl(std::string site, std::string fixtures) {
    std::error_code error;
    site_root = fs::weakly_canonical(fs::path(std::move(site)), error);
    fixtures_root = fs::weakly_canonical(fs::path(std::move(fixtures)), error);
    media_root = fs::weakly_canonical(fs::path(ORVANDO_MEDIA_DIR), error);
  }

  // One server per loopback address, both on the same port and with the same handler.
  std::unique_ptr<WideBacklogServer> server;
  std::unique_ptr<WideBacklogServer> other;
  std::thread listener;
  std::thread other_listener;
  std::atomic<bool> listener_done{false};
  std::atomic<bool> other_done{false};
  int port = 0;
  fs::path site_root;
  fs::path fixtures_root;
  fs::path media_root;
  // The live channel started when the server did.
  const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  // One lock and one condition variable guard all shared state. Waiters (held requests,
  // WaitForRequest) re-check their own condition on every notification, which keeps the
  // signalling trivially correct at the tiny request rates a test produces.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, Rule> rules;
  // Bumped by every Release or Reset of a path, so that a held request can tell that it was
  // let go even if the path is held again before it wakes up.
  std::map<std::string, std::uint64_t> release_epoch;
  std::map<std::string, int> waiting;
  std::vector<std::string> log;
  std::map<std::string, int> counts;
  std::map<std::string, int> other_counts;
  std::map<std::string, std::vector<std::string>> reports;
  bool stopping = false;

  bool Stopping() const {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // Sleeps for the duration unless the server starts shutting down first.
  void Pause(std::chrono::milliseconds duration) const {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, duration, [this] { return stopping; });
  }

  void ReleaseLocked(const std::string& path) { ++release_epoch[path]; }

  httplib::Server::HandlerResponse Handle(const httplib::Request& req, httplib::Response& res) {
    Rule rule;
    {
      std::unique_lock lock(mutex);
      log.push_back(req.path);
      ++counts[req.path];
      if (req.local_addr == kOtherHost) ++other_counts[req.path];
      if (req.path == "/_test/informe" && req.has_param("de")) {
        reports[req.get_param_value("de")].push_back(QueryOf(req));
      }
      changed.notify_all();

      if (const auto it = rules.find(req.path); it != rules.end() && it->second.held && !stopping) {
        const bool hung = it->second.hang;
        const std::uint64_t epoch = release_epoch[req.path];
        ++waiting[req.path];
        changed.notify_all();
        changed.wait(lock, [&] { return stopping || release_epoch[req.path] != epoch; });
        --waiting[req.path];
        changed.notify_all();
        if (stopping && hung) {
          lock.unlock();
          AbortConnection(res);
          return httplib::Server::HandlerResponse::Handled;
        }
      }
      if (const auto it = rules.find(req.path); it != rules.end()) rule = it->second;
    }

    if (rule.delay > 0ms) Pause(rule.delay);

    if (rule.fail_status != 0) {
      Install(ErrorReply(rule.fail_status), res, false);
    } else if (!rule.redirect_to.empty()) {
      Reply reply = HtmlReply("Redirección", "Esta página se ha movido.");
      reply.status = 302;
      reply.headers.emplace("Location", rule.redirect_to);
      Install(std::move(reply), res, false);
    } else {
      Reply reply = Route(req);
      if (!rule.content_type.empty()) reply.content_type = rule.content_type;
      Install(std::move(reply), res, rule.drop);
    }
    return httplib::Server::HandlerResponse::Handled;
  }

  // The report's parameters other than its sender, in the order of their names, as "k=v&k=v".
  static std::string QueryOf(const httplib::Request& req) {
    std::string out;
    for (const auto& [name, value] : req.params) {
      if (name == "de") continue;
      out += (out.empty() ? "" : "&") + name + "=" + value;
    }
    return out;
  }

  // httplib always writes a status line before the body, so the closest thing to "no
  // answer" is to promise a body and close the connection before any of it is sent.
  static void AbortConnection(httplib::Response& res) {
    res.status = 503;
    res.set_content_provider(1, std::string(kHtml),
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
  }

  void Install(Reply reply, httplib::Response& res, bool drop) {
    // Left unset, a plain answer becomes 206 when the request asked for byte ranges, and the
    // library sends only those.
    if (reply.status != 200) res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    // Tests count requests, so the browser is asked to come back to the server every time.
    res.set_header("Cache-Control", "no-cache");

    const std::size_t total = reply.size();
    if (drop) {
      // Half of the body goes out under a Content-Length for all of it; then the provider
      // gives up, which makes httplib close the connection mid-body.
      const std::size_t cut = total / 2;
      auto shared = std::make_shared<Reply>(std::move(reply));
      res.set_content_provider(
          std::max<std::size_t>(total, 1), shared->content_type,
          [shared, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset >= cut) return false;
            std::string out;
            shared->AppendRange(offset, std::min(kStreamPiece, cut - offset), out);
            return sink.write(out.data(), out.size());
          });
    } else if (reply.endless) {
      res.set_chunked_content_provider(
          reply.content_type,
          [this, endless = std::move(reply.endless)](std::size_t, httplib::DataSink& sink) {
            return !Stopping() && endless(sink);
          });
    } else if (reply.piece) {
      auto shared = std::make_shared<Reply>(std::move(reply));
      res.set_content_provider(
          total, shared->content_type,
          [this, shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (Stopping()) return false;
            std::string out;
            shared->AppendRange(offset, std::min(kStreamPiece, length), out);
            return sink.write(out.data(), out.size());
          });
    } else {
      res.set_content(reply.body, reply.content_type);
    }
  }

  Reply Route(const httplib::Request& req) const {
    if (req.method != "GET" && req.method != "HEAD") return ErrorReply(405);
    const std::string_view path = req.path;
    if (path.starts_with(kTestPrefix)) return Generated(req, path.substr(kTestPrefix.size()));
    if (path.starts_with(kLivePrefix)) return Live(req, path.substr(kLivePrefix.size()));
    if (path == kLivePlaylist) {
      Reply reply;
      reply.content_type = ContentTypeFor(fs::path(path));
      reply.body = LivePlaylist(std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started));
      return reply;
    }
    if (path.starts_with(kMediaPrefix))
      return FromFolder(media_root, path, path.substr(kMediaPrefix.size()));
    if (path.starts_with(kScriptsPrefix)) {
      return FromFolder(fs::path(kScriptsDir), path, path.substr(kScriptsPrefix.size()));
    }
    if (path.starts_with(kFixturesPrefix))
      return FromFolder(fixtures_root, path, path.substr(kFixturesPrefix.size()));
    if (path.starts_with("/")) return FromFolder(site_root, path, path.substr(1));
    return ErrorReply(400);
  }

  static Reply FromFolder(const fs::path& root, std::string_view request_path,
                          std::string_view rel) {
    if (root.empty() || !IsPlainRelativePath(rel)) return ErrorReply(404);
    std::error_code error;
    fs::path file = root / fs::path(std::string(rel));
    if (fs::is_directory(file, error)) {
      // Folders are never listed; one with an index page shows it, like a plain web server.
      if (!fs::is_regular_file(file / "index.html", error)) return ErrorReply(404);
      if (!request_path.ends_with('/')) {
        Reply reply;
        reply.status = 301;
        reply.headers.emplace("Location", std::string(request_path) + "/");
        return reply;
      }
      file /= "index.html";
    }
    // Resolving links last catches a link inside the site that points outside of it.
    const fs::path resolved = fs::canonical(file, error);
    if (error || !IsInside(root, resolved) || !fs::is_regular_file(resolved, error))
      return ErrorReply(404);
    auto content = ReadWholeFile(resolved);
    if (!content) return ErrorReply(500);
    Reply reply;
    reply.content_type = ContentTypeFor(resolved);
    reply.body = std::move(*content);
    // Media elements ask for pieces of a file; the library answers them from the body.
    reply.headers.emplace("Accept-Ranges", "bytes");
    return reply;
  }

  // The feeds of the live pages.
  Reply Live(const httplib::Request& req, std::string_view name) const {
    if (name == "cotizaciones") {
      // Server-sent events, several a second, until the page goes or the server stops.
      const long per_second = req.has_param("hz") ? NumberParam(req, "hz").value_or(-1) : 4;
      if (per_second < 1 || per_second > 50) return ErrorReply(400);
      Reply reply;
      reply.content_type = "text/event-stream";
      reply.endless =
          [this, n = std::uint64_t{0},
           gap = std::chrono::milliseconds(1000 / per_second)](httplib::DataSink& sink) mutable {
            if (n > 0) Pause(gap);
            const std::string event = QuotesEvent(n++);
            return sink.write(event.data(), event.size());
          };
      return reply;
    }
    if (name == "calendario") {
      Reply reply;
      reply.content_type = "application/json";
      // Anyone may read the rows: the widget that shows them is embedded in other sites.
      reply.headers.emplace("Access-Control-Allow-Origin", "*");
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::steady_clock::now() - started);
      reply.body = CalendarRows(static_cast<std::uint64_t>(seconds.count()));
      return reply;
    }
    return ErrorReply(404);
  }

  Reply Generated(const httplib::Request& req, std::string_view name) const {
    if (name == "big") {
      const long megabytes = req.has_param("mb") ? NumberParam(req, "mb").value_or(-1) : 20;
      if (megabytes < 1 || megabytes > 1024) return ErrorReply(400);
      Reply reply;
      reply.stream_size = static_cast<std::size_t>(megabytes) * kMegabyte;
      reply.piece = [total = reply.stream_size](std::size_t offset, std::size_t length,
                                                std::string& out) {
        AppendBigPage(total, offset, length, out);
      };
      return reply;
    }
    if (name == "redirect-loop" || name == "redirect-away") {
      Reply reply = HtmlReply("Redirección", "Esta página se ha movido.");
      reply.status = 302;
      reply.headers.emplace("Location", name == "redirect-loop" ? "/_test/redirect-loop"
                                                                : "http://otro-sitio.example/");
      return reply;
    }
    if (name == "download") {
      Reply reply;
      reply.content_type = "application/octet-stream";
      reply.headers.emplace("Content-Disposition", "attachment; filename=\"datos.bin\"");
      reply.body.resize(4096);
      for (std::size_t i = 0; i < reply.body.size(); ++i)
        reply.body[i] = static_cast<char>((i * 7 + 3) & 0xff);
      return reply;
    }
    if (name == "informe") {
      Reply reply;
      reply.status = 204;
      return reply;
    }
    if (name == "slow") {
      const long ms = req.has_param("ms") ? NumberParam(req, "ms").value_or(-1) : 2000;
      if (ms < 0 || ms > 600000) return ErrorReply(400);
      Pause(std::chrono::milliseconds(ms));
      return HtmlReply("Respuesta lenta",
                       "Esta página ha tardado " + std::to_string(ms) + " ms en llegar.");
    }
    return ErrorReply(404);
  }
};

SiteServer::SiteServer(int port)
    : SiteServer(ORVANDO_SAMPLE_SITE_DIR, ORVANDO_TEST_FIXTURES_DIR, port) {}

SiteServer::SiteServer(std::string site_dir, std::string fixtures_dir, int port)
    : impl_(std::make_unique<Impl>(std::move(site_dir), std::move(fixtures_dir))) {
  const auto make_server = [this] {
    auto server = std::make_unique<WideBacklogServer>();
    // Held and hung requests each keep a worker busy, and a browser opens several connections
    // per page, so the pool is far larger than the traffic alone would need.
    server->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Short timeouts bound how long an idle or stalled connection can keep a worker, and
    // therefore how long stopping the server can take.
    server->set_keep_alive_max_count(100);
    server->set_keep_alive_timeout(1);
    server->set_read_timeout(2, 0);
    server->set_write_timeout(3, 0);
    // The library's default also sets SO_REUSEPORT, which would let a second server bind the
    // same port silently and split the requests between the two.
    server->set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return impl_->Handle(req, res);
    });
    return server;
  };

  const std::string host(kHost);
  const std::string other_host(kOtherHost);
  // A free port on the first address may be taken on the second; then both try another.
  for (int attempt = 0; attempt < 20 && impl_->port <= 0; ++attempt) {
    auto server = make_server();
    auto other = make_server();
    int bound = port;
    if (port == 0) {
      bound = server->bind_to_any_port(host);
    } else if (!server->bind_to_port(host, port)) {
      bound = -1;
    }
    if (bound > 0 && other->bind_to_port(other_host, bound)) {
      impl_->server = std::move(server);
      impl_->other = std::move(other);
      impl_->port = bound;
      break;
    }
    server->CloseUnused();
    other->CloseUnused();
    if (port != 0) break;
  }
  if (impl_->port <= 0) {
    throw std::runtime_error("no se pudo escuchar en " + host + " y " + other_host + ":" +
                             std::to_string(port));
  }
  impl_->server->WidenBacklog();
  impl_->other->WidenBacklog();

  impl_->listener = std::thread([impl = impl_.get()] {
    impl->server->listen_after_bind();
    impl->listener_done = true;
  });
  impl_->other_listener = std::thread([impl = impl_.get()] {
    impl->other->listen_after_bind();
    impl->other_done = true;
  });
  // stop() does nothing until the accept loop has started, so the constructor waits for it;
  // otherwise a server destroyed right away would never finish joining.
  while ((!impl_->server->is_running() && !impl_->listener_done) ||
         (!impl_->other->is_running() && !impl_->other_done)) {
    std::this_thread::sleep_for(1ms);
  }
}

SiteServer::~SiteServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server->stop();
  impl_->other->stop();
  if (impl_->listener.joinable()) impl_->listener.join();
  if (impl_->other_listener.joinable()) impl_->other_listener.join();
}

int SiteServer::port() const { return impl_->port; }

std::string SiteServer::root() const {
  return "http://" + std::string(kHost) + ":" + std::to_string(impl_->port);
}

std::string SiteServer::other_root() const {
  return "http://" + std::string(kOtherHost) + ":" + std::to_string(impl_->port);
}

int SiteServer::OtherHostRequestCount(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  const auto it = impl_->other_counts.find(path);
  return it == impl_->other_counts.end() ? 0 : it->second;
}

std::vector<std::string> SiteServer::Reports(const std::string& from) const {
  std::lock_guard lock(impl_->mutex);
  const auto it = impl_->reports.find(from);
  return it == impl_->reports.end() ? std::vector<std::string>{} : it->second;
}

void SiteServer::Hold(const std::string& path) {
  std::lock_guard lock(impl_->mutex);
  auto& rule = impl_->rules[path];
  rule.held = true;
  rule.hang = false;
}

void SiteServer::Hang(const std::string& path) {
  std::lock_guard lock(impl_->mutex);
  auto& rule = impl_->rules[path];
  rule.held = true;
  rule.hang = true;
}

void SiteServer::Release(const std::string& path) {
  {
    std::lock_guard lock(impl_->mutex);
    if (const auto it = impl_->rules.find(path); it != impl_->rules.end()) {
      it->second.held = false;
      it->second.hang = false;
    }
    impl_->ReleaseLocked(path);
  }
  impl_->changed.notify_all();
}

void SiteServer::Delay(const std::string& path, std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mutex);
  impl_->rules[path].delay = delay;
}

void SiteServer::FailWith(const std::string& path, int status) {
  std::lock_guard lock(impl_->mutex);
  auto& rule = impl_->rules[path];
  rule.fail_status = status;
  rule.drop = false;
}

void SiteServer::Redirect(const std::string& path, const std::string& location) {
  std::lock_guard lock(impl_->mutex);
  impl_->rules[path].redirect_to = location;
}

void SiteServer::ServeAs(const std::string& path, const std::string& content_type) {
  std::lock_guard lock(impl_->mutex);
  impl_->rules[path].content_type = content_type;
}

void SiteServer::Drop(const std::string& path) {
  std::lock_guard lock(impl_->mutex);
  auto& rule = impl_->rules[path];
  rule.drop = true;
  rule.fail_status = 0;
}

void SiteServer::Reset(const std::string& path) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.erase(path);
    impl_->ReleaseLocked(path);
  }
  impl_->changed.notify_all();
}

void SiteServer::ResetAll() {
  {
    std::lock_guard lock(impl_->mutex);
    for (const auto& [path, rule] : impl_->rules) {
      (void)rule;
      impl_->ReleaseLocked(path);
    }
    impl_->rules.clear();
  }
  impl_->changed.notify_all();
}

std::vector<std::string> SiteServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

int SiteServer::RequestCount(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  const auto it = impl_->counts.find(path);
  return it == impl_->counts.end() ? 0 : it->second;
}

void SiteServer::ClearLog() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
  impl_->counts.clear();
  impl_->other_counts.clear();
  impl_->reports.clear();
}

bool SiteServer::WaitForRequest(const std::string& path, std::chrono::milliseconds timeout,
                                int count) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] {
    const auto it = impl_->counts.find(path);
    return it != impl_->counts.end() && it->second >= count;
  });
}

int SiteServer::Waiting(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  const auto it = impl_->waiting.find(path);
  return it == impl_->waiting.end() ? 0 : it->second;
}

}  // namespace orvando::testing
