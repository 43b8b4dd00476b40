#include "engine_setup.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine_processes.h"
#include "gobject_ptr.h"
#include "runtime_folder.h"

namespace orvando::engine {

namespace {

struct EnvironmentRow {
  const char* name;
  const char* value;
  bool drawing;  // part of how the views are drawn, which a reference may leave to the engine
};

// What every engine process inherits, and the toolkit reads as it starts. Set before either.
constexpr EnvironmentRow kEnvironment[] = {
    /* variable                         value      drawing */
    // The graphics driver would otherwise keep a shader cache under the user's home; the
    // program writes nothing to disk.
    {"MESA_SHADER_CACHE_DISABLE", "true", false},
    // The site's live channel is an HTTP Live Streaming playlist, which the engine plays only
    // when asked to.
    {"WEBKIT_GST_ENABLE_HLS_SUPPORT", "1", false},
    // Every player's sound goes through one mixer of the web process's, which plays all the
    // time it has players, instead of a sound output of the player's own. The player's own
    // output keeps its clock running while the player waits, prepared, for leave to play with
    // sound, and holds the sound (and the pictures with it) back by that whole time once the
    // person's click lets it play: a player clicked on a page open for a minute would stay
    // silent and still for a minute.
    {"WEBKIT_GST_ENABLE_AUDIO_MIXER", "1", false},
    // The views are drawn without the graphics hardware (the settings below say so too), and
    // the program draws nothing else with it. Told so before it starts, the toolkit does not
    // load the graphics driver to choose its windows' visuals, and the engine does not load it
    // again as it makes its context: the driver's libraries are the largest the program would
    // otherwise load before it asks for its first page.
    {"GDK_GL", "disable", true},
    {"WEBKIT_DISABLE_COMPOSITING_MODE", "1", true},
    // Nor as it starts each web process, to learn which render device and which kinds of
    // shared buffer the new process may draw into with the hardware: none, as it draws without
    // it. Without these two it started the driver then, on the window thread, at every first
    // page's start. The device named is none that the process could draw with.
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1", true},
    {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", true},
};

// What the session gave each variable the program sets, so that what the program starts of
// the desktop's (the browser a page's link is handed to) gets the session's environment and
// not the engine's. Empty: the session did not set it.
struct SessionValue {
  std::string name;
  std::optional<std::string> value;
};

std::vector<SessionValue>& SessionValues() {
  static std::vector<SessionValue> values;
  return values;
}

void SetForEngine(const char* name, const std::string& value) {
  const gchar* had = g_getenv(name);
  SessionValues().push_back(
      {name, had != nullptr ? std::optional<std::string>(had) : std::nullopt});
  g_setenv(name, value.c_str(), TRUE);
}

// The media framework's registry of its plugins: the web process builds it the first time a
// page plays or asks about media, and would keep it under the user's cache folder. It goes to
// a folder of the runtime folder instead, which lives in memory, and the sandbox is given that
// one folder: without it the registry went to the sandbox's own empty runtime folder and was
// lost, so that each new web process of the run built it again before it could play anything.
constexpr const char* kRegistryVariable = "GST_REGISTRY_1_0";

std::string RegistryFolder() {
  return std::string(g_get_user_runtime_dir()) + "/orvando-gstreamer";
}

// What pages store (IndexedDB, the Cache API, localStorage, and the engine's own notes) goes
// to a folder made for the run in the runtime folder, mode 0700 (g_mkdtemp), removed at the
// end. It lives in memory when the runtime folder is a tmpfs; the one the program makes when
// the session gives none is in the system's temporary folder, which may be on disk. The engine
// keeps its storage quotas only for a store that has a folder: an ephemeral one, which kept
// everything in the network process's memory, ignored them (pages wrote gigabytes into
// IndexedDB and the Cache API), while with a folder a page's write past the quota fails with
// QuotaExceededError and the network process stays small. The frames of other hosts in the
// site's pages count in the site's quota. With the document viewer's cache model the engine writes
// no page cache there. The folders runs left behind, killed or ended with their display, go as
// the next run makes its own.
constexpr const char* kStorageKind = "data-";

std::string& StorageFolder() {
  static std::string folder;
  return folder;
}

// The quotas the store was given, as fractions of its volume. The engine takes them only as the
// store is made and does not let them be read back: they travel with the store itself, so that
// a description reads the ones of the store a view has, and a store made elsewhere has none.
struct StorageRatios {
  double origin = -1;
  double total = -1;
};
constexpr const char* kGivenRatios = "orvando-storage-ratios";

// Likewise the memory bounds a context was made with.
constexpr const char* kGivenMemory = "orvando-memory-pressure";

// The size of the volume that holds a folder, in bytes; 0 when it cannot be read.
double VolumeBytes(const std::string& folder) {
  struct statvfs volume {};
  if (statvfs(folder.c_str(), &volume) != 0) return 0;
  return static_cast<double>(volume.f_blocks) * static_cast<double>(volume.f_frsize);
}

// The engine takes its quotas as fractions of the volume its store lives on; a fixed figure
// becomes the fraction it is of that volume's size (the whole of a smaller one).
double RatioOf(unsigned megabytes, double volume_bytes) {
  return std::min(1.0, megabytes * 1048576.0 / volume_bytes);
}

// A store in a folder of its own; an ephemeral one, with no quota but the program's bound on
// the network process, when no folder could be made.
WebKitWebsiteDataManager* NewDataManager() {
  const std::string runtime = g_get_user_runtime_dir();
  const std::string folder = MakeRunFolder(runtime, kStorageKind);
  if (folder.empty()) return webkit_website_data_manager_new_ephemeral();
  const double volume = VolumeBytes(folder);
  if (volume <= 0) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return webkit_website_data_manager_new_ephemeral();
  }
  StorageFolder() = folder;
  // Removed at the end of a run that returns from main.
  static const struct Removal {
    ~Removal() { RemoveStoredData(); }
  } removal;
  (void)removal;
  auto* ratios = new StorageRatios{RatioOf(kOriginStorageMegabytes, volume),
                                   RatioOf(kTotalStorageMegabytes, volume)};
  auto* data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", (folder + "/data").c_str(),
      "base-cache-directory", (folder + "/cache").c_str(), "origin-storage-ratio", ratios->origin,
      "total-storage-ratio", ratios->total, nullptr));
  g_object_set_data_full(G_OBJECT(data), kGivenRatios, ratios,
                         [](gpointer given) { delete static_cast<StorageRatios*>(given); });
  // A password a page's server asks for is not handed to the desktop's keyring.
  webkit_website_data_manager_set_persistent_credential_storage_enabled(data, FALSE);
  return data;
}

}  // namespace

extern "C" {
// The program's module for the web processes, built into the executable (engine/CMakeLists.txt).
extern const unsigned char orvando_web_process_module[];
extern const unsigned long orvando_web_process_module_size;
}

namespace {

// The program's module in every web process (web_process_extension.cpp), which tells a view
// what the engine refused inside its web process before ending that process for it. Written at
// the context's making into a folder of its own in the runtime folder, mode 0700 (g_mkdtemp),
// which the engine is told is its folder of modules and binds read-only into each web process's
// sandbox; removed with the pages' storage. A run that cannot write it goes without: the
// engine's end of a web process is then told as a crash.
constexpr const char* kModuleKind = "web-process-";
constexpr const char* kModuleFile = "orvando-web-process.so";

std::string& ModuleFolder() {
  static std::string folder;
  return folder;
}

// The folder the module was written to; empty when it could not be.
std::string WriteWebProcessModule() {
  const std::string runtime = g_get_user_runtime_dir();
  const std::string folder = MakeRunFolder(runtime, kModuleKind);
  if (folder.empty()) return "";
  const std::string file = folder + "/" + kModuleFile;
  if (!g_file_set_contents_full(file.c_str(),
                                reinterpret_cast<const gchar*>(orvando_web_process_module),
                                static_cast<gssize>(orvando_web_process_module_size),
                                G_FILE_SET_CONTENTS_NONE, 0500, nullptr)) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return "";
  }
  ModuleFolder() = folder;
  return folder;
}

struct SettingRow {
  const char* property;
  int value;  // a boolean or an enumeration's value
};

// The settings every view is made with; the engine's defaults for the rest.
constexpr SettingRow kSettings[] = {
    /* property                         value */
    // Drawn without accelerated compositing: on a machine without a graphics processor it
    // would run in software, with a compositor per pane, and hold on to hundreds of megabytes
    // in the web process after its windows have closed.
    {"hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
    // A page's request for the whole screen fails as the page makes it; the window keeps its
    // frame and its size.
    {"enable-fullscreen", FALSE},
};

// The languages a page is told the person reads, in the engine's request headers and in
// navigator.language.
const gchar* const kLanguages[] = {"es-ES", nullptr};

}  // namespace

void SettleEnvironment(Drawing drawing) {
  static bool settled = false;
  if (settled) return;
  settled = true;
  for (const EnvironmentRow& row : kEnvironment) {
    if (!row.drawing || drawing == Drawing::kProgram) SetForEngine(row.name, row.value);
  }
  const std::string registry = RegistryFolder();
  g_mkdir_with_parents(registry.c_str(), 0700);
  SetForEngine(kRegistryVariable, registry + "/registry.bin");
}

void LeaveOutEnvironment(GAppLaunchContext* launch) {
  for (const SessionValue& given : SessionValues()) {
    if (given.value) {
      g_app_launch_context_setenv(launch, given.name.c_str(), given.value->c_str());
    } else {
      g_app_launch_context_unsetenv(launch, given.name.c_str());
    }
  }
}

void PrepareProcess() {
  static const bool prepared = [] {
    SettleEnvironment(Drawing::kProgram);
    // Pages that scroll would get overlay scrollbars, which the engine shows after every load
    // and then fades out, drawing each step of the fade in software: seconds of work in the
    // program and in the web process after every load, in every window, for a scrollbar that
    // the main window even cuts off. Plain scrollbars stay put and cost nothing once drawn.
    if (GtkSettings* settings = gtk_settings_get_default()) {
      g_object_set(settings, "gtk-overlay-scrolling", FALSE, nullptr);
    }
    return true;
  }();
  (void)prepared;
}

WebKitWebContext* Context() {
  static WebKitWebContext* context = [] {
    PrepareProcess();
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, kMemoryLimitMegabytes);
    webkit_memory_pressure_settings_set_kill_threshold(memory, kMemoryKillThreshold);
    // Nothing survives the run: what pages store stays in the run's own folder, bounded by the
    // quotas, and the cookies stay in memory (no persistent storage is given to the cookie
    // manager).
    // The run folders earlier runs left in the runtime folder go before this run makes its own.
    RemoveLeftRunFolders(g_get_user_runtime_dir());
    const GObjectPtr<WebKitWebsiteDataManager> data(NewDataManager());
    auto* c =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                        "memory-pressure-settings", memory, nullptr));
    g_object_set_data_full(G_OBJECT(c), kGivenMemory, memory, [](gpointer given) {
      webkit_memory_pressure_settings_free(static_cast<WebKitMemoryPressureSettings*>(given));
    });
    // Every cookie is kept, for the run only: the site's own and those of the players and
    // widgets it embeds from other hosts, which work in their frames as on the host's pages.
    webkit_cookie_manager_set_accept_policy(webkit_web_context_get_cookie_manager(c),
                                            WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
    // Pages run in confined web processes, which see the media registry's folder only.
    webkit_web_context_set_sandbox_enabled(c, TRUE);
    webkit_web_context_add_path_to_sandbox(c, RegistryFolder().c_str(), FALSE);
    // The engine binds its folder of modules into the sandbox by itself.
    if (const std::string modules = WriteWebProcessModule(); !modules.empty()) {
      static const struct Removal {
        ~Removal() { RemoveStoredData(); }
      } removal;
      (void)removal;
      webkit_web_context_set_web_extensions_directory(c, modules.c_str());
    }
    webkit_web_context_set_preferred_languages(c, kLanguages);
    // A handful of fixed pages: no large in-memory page cache is worth its memory.
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return c;
  }();
  return context;
}

void RemoveStoredData() {
  if (std::string& modules = ModuleFolder(); !modules.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(modules, ignored);
    modules.clear();
  }
  std::string& folder = StorageFolder();
  if (folder.empty()) return;
  // The network process writes its notes of each origin's storage as it ends, which it does
  // only after the program has, and made the folders again behind the removal in some ends by
  // a signal. It is ended first, here, so that nothing of the engine is left to write.
  std::vector<pid_t> network;
  for (const EngineProcess& process : FindEngineProcesses()) {
    if (process.network && kill(process.pid, SIGKILL) == 0) network.push_back(process.pid);
  }
  for (int step = 0; step < 100 && !network.empty(); ++step) {
    std::erase_if(network, ProcessEnded);
    if (!network.empty()) g_usleep(20 * 1000);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  folder.clear();
}

WebKitSettings* Settings() {
  static WebKitSettings* settings = [] {
    WebKitSettings* s = webkit_settings_new();
    for (const SettingRow& row : kSettings) g_object_set(s, row.property, row.value, nullptr);
    return s;
  }();
  return settings;
}

WebKitWebsitePolicies* NewViewPolicies() {
  // The strictest rule, that of a page's own navigations: the page policy gives each
  // navigation its rule as the engine asks about it, and a document shown before that (none
  // that the program knows of) makes no sound without a click.
  return webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
                                                   nullptr);
}

WebKitWebView* NewView() {
  const GObjectPtr<WebKitWebsitePolicies> policies(NewViewPolicies());
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", Context(), "settings",
                                      Settings(), "website-policies", policies.get(), nullptr));
}

namespace {

using Description = std::vector<std::pair<std::string, std::string>>;

// A value on one line, as a description holds one name and value a line.
std::string OneLine(std::string text) {
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) {
    text.replace(at, 1, "\\n");
  }
  return text;
}

// The store's private folder and the module's are new each run: a value that holds one names it
// in words, so that two runs set up alike describe it alike.
std::string WithoutPrivateFolder(std::string text) {
  const std::pair<const std::string*, const char*> folders[] = {
      {&StorageFolder(), "(private folder)"}, {&ModuleFolder(), "(module folder)"}};
  for (const auto& [folder, words] : folders) {
    if (folder->empty()) continue;
    for (std::size_t at = 0; (at = text.find(*folder, at)) != std::string::npos;) {
      text.replace(at, folder->size(), words);
    }
  }
  return text;
}

std::string ValueText(GObject* object, GParamSpec* property) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, property->value_type);
  g_object_get_property(object, property->name, &value);
  gchar* text = g_strdup_value_contents(&value);
  std::string result = text;
  g_free(text);
  g_value_unset(&value);
  return OneLine(result);
}

// The readable properties of an object, each under the prefix; with only, those alone.
void DescribeObject(GObject* object, const std::string& prefix, Description& out,
                    std::initializer_list<const char*> only = {}) {
  guint count = 0;
  GParamSpec** properties = g_object_class_list_properties(G_OBJECT_GET_CLASS(object), &count);
  for (guint i = 0; i < count; ++i) {
    GParamSpec* property = properties[i];
    // A deprecated property is one the engine no longer acts on (and warns when it is read).
    if (!(property->flags & G_PARAM_READABLE) || (property->flags & G_PARAM_DEPRECATED)) continue;
    if (G_TYPE_IS_OBJECT(property->value_type) || G_TYPE_IS_BOXED(property->value_type)) continue;
    if (only.size() > 0 && std::none_of(only.begin(), only.end(), [&](const char* name) {
          return std::strcmp(name, property->name) == 0;
        })) {
      continue;
    }
    out.emplace_back(prefix + property->name, WithoutPrivateFolder(ValueText(object, property)));
  }
  g_free(properties);
}

// The engine answers some questions only asynchronously; the description waits for the answer
// in the default main context, which is where the answer comes.
void WaitFor(const bool& done) {
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

WebKitCookieAcceptPolicy CookiePolicy(WebKitCookieManager* cookies) {
  struct Answer {
    bool done = false;
    WebKitCookieAcceptPolicy policy = WEBKIT_COOKIE_POLICY_ACCEPT_NEVER;
  } answer;
  webkit_cookie_manager_get_accept_policy(
      cookies, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* a = static_cast<Answer*>(data);
        a->policy = webkit_cookie_manager_get_accept_policy_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                   result, nullptr);
        a->done = true;
      },
      &answer);
  WaitFor(answer.done);
  return answer.policy;
}

// The languages the view's page is told the person reads, as the page reads them: the engine
// gives no way to read back the ones it was given, and sends the same in its requests' headers.
// Asked in a script world of the description's own, which the page's scripts cannot touch.
std::string PageLanguages(WebKitWebView* view) {
  struct Answer {
    bool done = false;
    std::string text;
  } answer;
  webkit_web_view_evaluate_javascript(
      view, "navigator.languages.join(' ')", -1, "orvando-description", nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* a = static_cast<Answer*>(data);
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                         result, &error)) {
          gchar* text = jsc_value_to_string(value);
          a->text = text;
          g_free(text);
          g_object_unref(value);
        } else {
          a->text = std::string("(no answer: ") + error->message + ")";
          g_error_free(error);
        }
        a->done = true;
      },
      &answer);
  WaitFor(answer.done);
  return answer.text;
}

// Where the store's folders are, as far as two runs agree: both in one private folder of the
// runtime folder, or else the folders themselves.
std::string DataFolderState(WebKitWebsiteDataManager* data) {
  const gchar* base = webkit_website_data_manager_get_base_data_directory(data);
  const gchar* cache = webkit_website_data_manager_get_base_cache_directory(data);
  if (base == nullptr || cache == nullptr) return "(none)";
  const std::filesystem::path folder = std::filesystem::path(base).parent_path();
  struct stat info {};
  const bool private_folder =
      stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 0777) == 0700;
  if (private_folder && std::filesystem::path(cache).parent_path() == folder &&
      folder.parent_path() == std::filesystem::path(g_get_user_runtime_dir())) {
    return "private, in the runtime folder";
  }
  return std::string(base) + " " + cache;
}

// A quota the store was given, as the megabytes it comes to on its folder's volume.
std::string QuotaMegabytes(WebKitWebsiteDataManager* data, double StorageRatios::*which) {
  const auto* given =
      static_cast<const StorageRatios*>(g_object_get_data(G_OBJECT(data), kGivenRatios));
  const gchar* base = webkit_website_data_manager_get_base_data_directory(data);
  if (given == nullptr || given->*which < 0 || base == nullptr) return "(engine's default)";
  const double volume = VolumeBytes(std::filesystem::path(base).parent_path().string());
  return std::to_string(std::lround(given->*which * volume / 1048576.0));
}

void DescribeMemoryBounds(WebKitWebContext* context, Description& out) {
  auto* given = static_cast<WebKitMemoryPressureSettings*>(
      g_object_get_data(G_OBJECT(context), kGivenMemory));
  if (given == nullptr) {
    out.emplace_back("memory.given", "(a context this set-up did not make)");
    return;
  }
  out.emplace_back("memory.limit-megabytes",
                   std::to_string(webkit_memory_pressure_settings_get_memory_limit(given)));
  out.emplace_back(
      "memory.conservative-threshold",
      std::to_string(webkit_memory_pressure_settings_get_conservative_threshold(given)));
  out.emplace_back("memory.strict-threshold",
                   std::to_string(webkit_memory_pressure_settings_get_strict_threshold(given)));
  out.emplace_back("memory.kill-threshold",
                   std::to_string(webkit_memory_pressure_settings_get_kill_threshold(given)));
  out.emplace_back("memory.poll-interval",
                   std::to_string(webkit_memory_pressure_settings_get_poll_interval(given)));
}

std::string Joined(const gchar* const* list) {
  std::string text;
  for (; list != nullptr && *list != nullptr; ++list)
    text += (text.empty() ? "" : " ") + std::string(*list);
  return text.empty() ? "(none)" : text;
}

// What one of the engine's processes was started with: its environment, by name.
std::map<std::string, std::string> EnvironmentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::map<std::string, std::string> environment;
  for (std::string entry; std::getline(in, entry, '\0');) {
    const auto equals = entry.find('=');
    if (equals != std::string::npos)
      environment[entry.substr(0, equals)] = OneLine(entry.substr(equals + 1));
  }
  return environment;
}

std::string MountNamespace(const std::string& process) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + process + "/ns/mnt", error).string();
}

// What one of the engine's processes sees of the file system: the points where something is
// mounted in its sandbox, each read-only or not, in order; or that it sees what this process
// sees, unconfined.
std::string MountsOf(pid_t pid) {
  const std::string own = MountNamespace("self");
  if (own.empty() || MountNamespace(std::to_string(pid)) == own) return "(unconfined)";
  std::ifstream in("/proc/" + std::to_string(pid) + "/mountinfo");
  std::set<std::string> mounts;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, options;
    if (fields >> id >> parent >> device >> root >> point >> options) {
      mounts.insert(WithoutPrivateFolder(point) +
                    (options.rfind("ro", 0) == 0 ? " (ro)" : " (rw)"));
    }
  }
  std::string text;
  for (const std::string& mount : mounts) text += (text.empty() ? "" : " ") + mount;
  return text;
}

// The engine's processes of each kind, described alike: each name gets the value all of them
// have, or all their values where they differ.
void DescribeProcesses(Description& out) {
  for (const bool network : {false, true}) {
    std::vector<std::map<std::string, std::string>> seen;
    for (const EngineProcess& process : FindEngineProcesses()) {
      if (process.network != network) continue;
      std::map<std::string, std::string> facts;
      for (auto& [name, value] : EnvironmentOf(process.pid)) facts["env." + name] = value;
      facts["sandbox.mounts"] = MountsOf(process.pid);
      seen.push_back(std::move(facts));
    }
    std::set<std::string> names;
    for (const auto& facts : seen) {
      for (const auto& [name, value] : facts) names.insert(name);
    }
    const std::string prefix = network ? "network-process." : "web-process.";
    for (const std::string& name : names) {
      std::set<std::string> values;
      for (const auto& facts : seen) {
        const auto found = facts.find(name);
        values.insert(found != facts.end() ? found->second : "(unset)");
      }
      std::string text;
      for (const std::string& value : values) text += (text.empty() ? "" : " | ") + value;
      out.emplace_back(prefix + name, text);
    }
    out.emplace_back(prefix + "found", seen.empty() ? "0" : "1");
  }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> Describe(WebKitWebView* view) {
  Description out;
  DescribeObject(G_OBJECT(webkit_web_view_get_settings(view)), "settings.", out);
  // What a view is made with besides its settings; the rest of its properties are its page's
  // state.
  DescribeObject(G_OBJECT(view), "view.", out,
                 {"is-ephemeral", "is-controlled-by-automation", "automation-presentation-type",
                  "web-extension-mode", "default-content-security-policy", "zoom-level", "editable",
                  "is-muted"});
  out.emplace_back("page.languages", PageLanguages(view));

  WebKitWebContext* context = webkit_web_view_get_context(view);
  DescribeObject(G_OBJECT(context), "context.", out);
  out.emplace_back("context.ephemeral", webkit_web_context_is_ephemeral(context) ? "1" : "0");
  out.emplace_back("context.sandbox", webkit_web_context_get_sandbox_enabled(context) ? "1" : "0");
  out.emplace_back("context.cache-model",
                   std::to_string(webkit_web_context_get_cache_model(context)));
  out.emplace_back("context.automation",
                   webkit_web_context_is_automation_allowed(context) ? "1" : "0");
  out.emplace_back("context.spell-checking",
                   webkit_web_context_get_spell_checking_enabled(context) ? "1" : "0");
  out.emplace_back("context.spell-checking-languages",
                   Joined(webkit_web_context_get_spell_checking_languages(context)));
  const std::string& modules = ModuleFolder();
  out.emplace_back("context.web-process-module",
                   !modules.empty() && std::filesystem::exists(modules + "/" + kModuleFile)
                       ? "private, in the runtime folder"
                       : "(none)");
  const gchar* favicons = webkit_web_context_get_favicon_database_directory(context);
  out.emplace_back("context.favicon-database", favicons ? favicons : "(none)");
  DescribeMemoryBounds(context, out);

  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
  DescribeObject(G_OBJECT(data), "data.", out);
  out.emplace_back("data.ephemeral", webkit_website_data_manager_is_ephemeral(data) ? "1" : "0");
  out.emplace_back("data.folder", DataFolderState(data));
  out.emplace_back("data.origin-quota-megabytes", QuotaMegabytes(data, &StorageRatios::origin));
  out.emplace_back("data.total-quota-megabytes", QuotaMegabytes(data, &StorageRatios::total));
  out.emplace_back(
      "data.persistent-credentials",
      webkit_website_data_manager_get_persistent_credential_storage_enabled(data) ? "1" : "0");
  out.emplace_back("data.itp", webkit_website_data_manager_get_itp_enabled(data) ? "1" : "0");
  out.emplace_back("data.tls-errors-policy",
                   std::to_string(webkit_website_data_manager_get_tls_errors_policy(data)));
  out.emplace_back("cookies.accept-policy",
                   std::to_string(CookiePolicy(webkit_web_context_get_cookie_manager(context))));
  if (WebKitWebsitePolicies* policies = webkit_web_view_get_website_policies(view)) {
    out.emplace_back("policies.autoplay",
                     std::to_string(webkit_website_policies_get_autoplay_policy(policies)));
  }

  // This process's environment as it is now, which the toolkit and the engine's context have
  // read, and what each of the engine's processes was started with.
  gchar** environment = g_get_environ();
  for (gchar** entry = environment; *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals != nullptr) {
      out.emplace_back("env." + std::string(*entry, equals - *entry), OneLine(equals + 1));
    }
  }
  g_strfreev(environment);
  DescribeProcesses(out);
  if (GtkSettings* settings = gtk_settings_get_default()) {
    DescribeObject(G_OBJECT(settings), "gtk.", out);
  }
  return out;
}

}  // namespace orvando::engine
