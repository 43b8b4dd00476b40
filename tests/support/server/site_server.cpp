#include "site_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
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

namespace orvando::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kHost = "127.0.0.1";
constexpr std::string_view kFixturesPrefix = "/_fixtures/";
constexpr std::string_view kTestPrefix = "/_test/";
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
    case 400: return "Petición incorrecta";
    case 401: return "Se necesita autenticación";
    case 403: return "Acceso prohibido";
    case 404: return "Página no encontrada";
    case 405: return "Método no permitido";
    case 408: return "Tiempo de espera agotado";
    case 429: return "Demasiadas peticiones";
    case 500: return "Error interno del servidor";
    case 502: return "Puerta de enlace incorrecta";
    case 503: return "Servicio no disponible";
    case 504: return "La puerta de enlace no respondió a tiempo";
    default: return "Error del servidor";
  }
}

Reply ErrorReply(int status) {
  Reply reply;
  reply.status = status;
  const std::string reason = ReasonInSpanish(status);
  reply.body = "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n<title>Error " +
               std::to_string(status) + " — " + reason + "</title>\n</head>\n<body>\n<h1>Error " +
               std::to_string(status) + "</h1>\n<p>" + reason +
               ". No se ha podido mostrar la página solicitada.</p>\n</body>\n</html>\n";
  // A browser asks for credentials only when the site says how to give them.
  if (status == 401) reply.headers.emplace("WWW-Authenticate", "Basic realm=\"Orvando\"");
  return reply;
}

Reply HtmlReply(const std::string& title, const std::string& paragraph) {
  Reply reply;
  reply.body = "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
               "</title>\n</head>\n<body>\n<h1>" + title + "</h1>\n<p>" + paragraph + "</p>\n</body>\n</html>\n";
  return reply;
}

std::string ContentTypeFor(const fs::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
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
  };
  const auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

// Relative request paths are checked piece by piece instead of being trusted to the file
// system: "..", "." and empty segments never name anything in the site, and backslashes or
// NUL bytes only ever appear in attempts to escape it.
bool IsPlainRelativePath(std::string_view rel) {
  if (rel.find('\\') != std::string_view::npos || rel.find('\0') != std::string_view::npos) return false;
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
  const auto [root_end, candidate_end] = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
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

// The big page is generated from its offset alone so that it can be streamed in any piece
// size without keeping state between pieces. The filler is plain ASCII so that cutting it
// anywhere never splits a character.
void AppendBigPage(std::size_t total, std::size_t offset, std::size_t length, std::string& out) {
  static const std::string kHead =
      "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Página grande de pruebas</title>\n</head>\n<body>\n<h1>Página grande de pruebas</h1>\n<pre>\n";
  static const std::string kTail = "\n</pre>\n</body>\n</html>\n";
  static const std::string kFiller = "EUR/USD 1.0842  GBP/USD 1.2710  USD/JPY 151.32  USD/CHF 0.8815  relleno\n";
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
      const std::size_t n = std::min({kFiller.size() - from, end - pos, total - kTail.size() - pos});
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
};

}  // namespace

struct SiteServer::Impl {
  struct Rule {
    bool held = false;
    bool hang = false;
    std::chrono::milliseconds delay{0};
    int fail_status = 0;
    bool drop = false;
  };

  Impl(std::string site, std::string fixtures) {
    std::error_code error;
    site_root = fs::weakly_canonical(fs::path(std::move(site)), error);
    fixtures_root = fs::weakly_canonical(fs::path(std::move(fixtures)), error);
  }

  WideBacklogServer server;
  std::thread listener;
  std::atomic<bool> listener_done{false};
  int port = 0;
  fs::path site_root;
  fs::path fixtures_root;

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
    } else {
      Install(Route(req), res, rule.drop);
    }
    return httplib::Server::HandlerResponse::Handled;
  }

  // httplib always writes a status line before the body, so the closest thing to "no
  // answer" is to promise a body and close the connection before any of it is sent.
  static void AbortConnection(httplib::Response& res) {
    res.status = 503;
    res.set_content_provider(1, std::string(kHtml),
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
  }

  void Install(Reply reply, httplib::Response& res, bool drop) {
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    // Tests count requests, so the browser is asked to come back to the server every time.
    res.set_header("Cache-Control", "no-cache");

    const std::size_t total = reply.size();
    if (drop) {
      // Half of the body goes out under a Content-Length for all of it; then the provider
      // gives up, which makes httplib close the connection mid-body.
      const std::size_t cut = total / 2;
      auto shared = std::make_shared<Reply>(std::move(reply));
      res.set_content_provider(std::max<std::size_t>(total, 1), shared->content_type,
                               [shared, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= cut) return false;
                                 std::string out;
                                 shared->AppendRange(offset, std::min(kStreamPiece, cut - offset), out);
                                 return sink.write(out.data(), out.size());
                               });
    } else if (reply.piece) {
      auto shared = std::make_shared<Reply>(std::move(reply));
      res.set_content_provider(total, shared->content_type,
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
    if (path.starts_with(kFixturesPrefix)) return FromFolder(fixtures_root, path, path.substr(kFixturesPrefix.size()));
    if (path.starts_with("/")) return FromFolder(site_root, path, path.substr(1));
    return ErrorReply(400);
  }

  static Reply FromFolder(const fs::path& root, std::string_view request_path, std::string_view rel) {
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
    if (error || !IsInside(root, resolved) || !fs::is_regular_file(resolved, error)) return ErrorReply(404);
    auto content = ReadWholeFile(resolved);
    if (!content) return ErrorReply(500);
    Reply reply;
    reply.content_type = ContentTypeFor(resolved);
    reply.body = std::move(*content);
    return reply;
  }

  Reply Generated(const httplib::Request& req, std::string_view name) const {
    if (name == "big") {
      const long megabytes = req.has_param("mb") ? NumberParam(req, "mb").value_or(-1) : 20;
      if (megabytes < 1 || megabytes > 1024) return ErrorReply(400);
      Reply reply;
      reply.stream_size = static_cast<std::size_t>(megabytes) * kMegabyte;
      reply.piece = [total = reply.stream_size](std::size_t offset, std::size_t length, std::string& out) {
        AppendBigPage(total, offset, length, out);
      };
      return reply;
    }
    if (name == "redirect-loop" || name == "redirect-away") {
      Reply reply = HtmlReply("Redirección", "Esta página se ha movido.");
      reply.status = 302;
      reply.headers.emplace("Location", name == "redirect-loop" ? "/_test/redirect-loop" : "http://otro-sitio.example/");
      return reply;
    }
    if (name == "download") {
      Reply reply;
      reply.content_type = "application/octet-stream";
      reply.headers.emplace("Content-Disposition", "attachment; filename=\"datos.bin\"");
      reply.body.resize(4096);
      for (std::size_t i = 0; i < reply.body.size(); ++i) reply.body[i] = static_cast<char>((i * 7 + 3) & 0xff);
      return reply;
    }
    if (name == "slow") {
      const long ms = req.has_param("ms") ? NumberParam(req, "ms").value_or(-1) : 2000;
      if (ms < 0 || ms > 600000) return ErrorReply(400);
      Pause(std::chrono::milliseconds(ms));
      return HtmlReply("Respuesta lenta", "Esta página ha tardado " + std::to_string(ms) + " ms en llegar.");
    }
    return ErrorReply(404);
  }
};

SiteServer::SiteServer(int port) : SiteServer(ORVANDO_SAMPLE_SITE_DIR, ORVANDO_TEST_FIXTURES_DIR, port) {}

SiteServer::SiteServer(std::string site_dir, std::string fixtures_dir, int port)
    : impl_(std::make_unique<Impl>(std::move(site_dir), std::move(fixtures_dir))) {
  auto& server = impl_->server;
  // Held and hung requests each keep a worker busy, and a browser opens several connections
  // per page, so the pool is far larger than the traffic alone would need.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Short timeouts bound how long an idle or stalled connection can keep a worker, and
  // therefore how long stopping the server can take.
  server.set_keep_alive_max_count(100);
  server.set_keep_alive_timeout(1);
  server.set_read_timeout(2, 0);
  server.set_write_timeout(3, 0);
  // The library's default also sets SO_REUSEPORT, which would let a second server bind the
  // same port silently and split the requests between the two.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  server.set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return impl_->Handle(req, res); });

  const std::string host(kHost);
  if (port == 0) {
    impl_->port = server.bind_to_any_port(host);
  } else if (server.bind_to_port(host, port)) {
    impl_->port = port;
  } else {
    impl_->port = -1;
  }
  if (impl_->port <= 0) {
    throw std::runtime_error("no se pudo escuchar en " + host + ":" + std::to_string(port));
  }
  server.WidenBacklog();

  impl_->listener = std::thread([impl = impl_.get()] {
    impl->server.listen_after_bind();
    impl->listener_done = true;
  });
  // stop() does nothing until the accept loop has started, so the constructor waits for it;
  // otherwise a server destroyed right away would never finish joining.
  while (!server.is_running() && !impl_->listener_done) std::this_thread::sleep_for(1ms);
}

SiteServer::~SiteServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server.stop();
  if (impl_->listener.joinable()) impl_->listener.join();
}

int SiteServer::port() const { return impl_->port; }

std::string SiteServer::root() const { return "http://" + std::string(kHost) + ":" + std::to_string(impl_->port); }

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
}

bool SiteServer::WaitForRequest(const std::string& path, std::chrono::milliseconds timeout, int count) const {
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
