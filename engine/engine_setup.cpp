#include "engine_setup.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine_processes.h"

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
    // again as it makes its context: together about 110 of the 420 ms that a program with one
    // view took from its start to asking for its page, the driver's libraries being the
    // largest it would otherwise load.
    {"GDK_GL", "disable", true},
    {"WEBKIT_DISABLE_COMPOSITING_MODE", "1", true},
    // Nor as it starts each web process, to learn which render device and which kinds of
    // shared buffer the new process may draw into with the hardware: none, as it draws without
    // it. Without these two it started the driver then, on the window thread, for 50 to 70 ms
    // of every first page's start. The device named is none that the process could draw with.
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
// everything in the network process's memory, ignored them (a page wrote 8 GB into IndexedDB
// at ratios of 0.001 and 0.005, and 1.6 GB into the Cache API), while with a folder the same
// pages' ninth write of 8 MB fails with QuotaExceededError at a quota of 64 MB, and the network
// process stays near 50 MB. The frames of other hosts in the site's pages count in the site's
// quota. With the document viewer's cache model the engine writes no page cache there.
constexpr const char* kStoragePattern = "orvando-data-XXXXXX";

std::string& StorageFolder() {
  static std::string folder;
  return folder;
}

// The quotas the store was given, as fractions of its volume; the engine does not let them be
// read back. Negative: none given, the engine's own.
struct StorageRatios {
  double origin = -1;
  double total = -1;
};

StorageRatios& GivenRatios() {
  static StorageRatios ratios;
  return ratios;
}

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
  std::string pattern = std::string(g_get_user_runtime_dir()) + "/" + kStoragePattern;
  if (g_mkdtemp(pattern.data()) == nullptr) return webkit_website_data_manager_new_ephemeral();
  const double volume = VolumeBytes(pattern);
  if (volume <= 0) {
    g_rmdir(pattern.c_str());
    return webkit_website_data_manager_new_ephemeral();
  }
  StorageFolder() = pattern;
  // Removed at the end of a run that returns from main.
  static const struct Removal {
    ~Removal() { RemoveStoredData(); }
  } removal;
  (void)removal;
  StorageRatios& ratios = GivenRatios();
  ratios.origin = RatioOf(kOriginStorageMegabytes, volume);
  ratios.total = RatioOf(kTotalStorageMegabytes, volume);
  auto* data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", (pattern + "/data").c_str(),
      "base-cache-directory", (pattern + "/cache").c_str(), "origin-storage-ratio", ratios.origin,
      "total-storage-ratio", ratios.total, nullptr));
  // A password a page's server asks for is not handed to the desktop's keyring.
  webkit_website_data_manager_set_persistent_credential_storage_enabled(data, FALSE);
  return data;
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
    WebKitWebsiteDataManager* data = NewDataManager();
    auto* c = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                              data, "memory-pressure-settings", memory,
                                              nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(memory);
    // Every cookie is kept, for the run only: the site's own and those of the players and
    // widgets it embeds from other hosts, which work in their frames as on the host's pages.
    webkit_cookie_manager_set_accept_policy(webkit_web_context_get_cookie_manager(c),
                                            WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
    // Pages run in confined web processes, which see the media registry's folder only.
    webkit_web_context_set_sandbox_enabled(c, TRUE);
    webkit_web_context_add_path_to_sandbox(c, RegistryFolder().c_str(), FALSE);
    webkit_web_context_set_preferred_languages(c, kLanguages);
    // A handful of fixed pages: no large in-memory page cache is worth its memory.
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return c;
  }();
  return context;
}

void RemoveStoredData() {
  std::string& folder = StorageFolder();
  if (folder.empty()) return;
  // The network process writes its notes of each origin's storage as it ends, which it does
  // only after the program has: it made the folders again behind the removal in 4 of 18 ends
  // by a signal. It is ended first, here, so that nothing of the engine is left to write.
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
  return webkit_website_policies_new_with_policies(
      "autoplay", WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);
}

WebKitWebView* NewView() {
  WebKitWebsitePolicies* policies = NewViewPolicies();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", Context(),
                                            "settings", Settings(), "website-policies",
                                            policies, nullptr));
  g_object_unref(policies);
  return view;
}

namespace {

std::string ValueText(GObject* object, GParamSpec* property) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, property->value_type);
  g_object_get_property(object, property->name, &value);
  gchar* text = g_strdup_value_contents(&value);
  std::string result = text;
  g_free(text);
  g_value_unset(&value);
  return result;
}

// The readable properties of an object, each under the prefix.
void DescribeObject(GObject* object, const std::string& prefix,
                    std::vector<std::pair<std::string, std::string>>& out) {
  guint count = 0;
  GParamSpec** properties = g_object_class_list_properties(G_OBJECT_GET_CLASS(object), &count);
  for (guint i = 0; i < count; ++i) {
    GParamSpec* property = properties[i];
    if (!(property->flags & G_PARAM_READABLE)) continue;
    if (G_TYPE_IS_OBJECT(property->value_type) || G_TYPE_IS_BOXED(property->value_type)) continue;
    out.emplace_back(prefix + property->name, ValueText(object, property));
  }
  g_free(properties);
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
        a->policy = webkit_cookie_manager_get_accept_policy_finish(
            WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        a->done = true;
      },
      &answer);
  while (!answer.done) g_main_context_iteration(nullptr, TRUE);
  return answer.policy;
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
std::string QuotaMegabytes(WebKitWebsiteDataManager* data, double ratio) {
  const gchar* base = webkit_website_data_manager_get_base_data_directory(data);
  if (ratio < 0 || base == nullptr) return "(engine's default)";
  const double volume = VolumeBytes(std::filesystem::path(base).parent_path().string());
  return std::to_string(std::lround(ratio * volume / 1048576.0));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> Describe(WebKitWebView* view) {
  std::vector<std::pair<std::string, std::string>> out;
  DescribeObject(G_OBJECT(webkit_web_view_get_settings(view)), "settings.", out);
  WebKitWebContext* context = webkit_web_view_get_context(view);
  out.emplace_back("context.ephemeral", webkit_web_context_is_ephemeral(context) ? "1" : "0");
  out.emplace_back("context.sandbox",
                   webkit_web_context_get_sandbox_enabled(context) ? "1" : "0");
  out.emplace_back("context.cache-model",
                   std::to_string(webkit_web_context_get_cache_model(context)));
  out.emplace_back("context.automation",
                   webkit_web_context_is_automation_allowed(context) ? "1" : "0");
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
  out.emplace_back("data.ephemeral", webkit_website_data_manager_is_ephemeral(data) ? "1" : "0");
  out.emplace_back("data.folder", DataFolderState(data));
  out.emplace_back("data.origin-quota-megabytes", QuotaMegabytes(data, GivenRatios().origin));
  out.emplace_back("data.total-quota-megabytes", QuotaMegabytes(data, GivenRatios().total));
  out.emplace_back(
      "data.persistent-credentials",
      webkit_website_data_manager_get_persistent_credential_storage_enabled(data) ? "1" : "0");
  out.emplace_back("data.itp", webkit_website_data_manager_get_itp_enabled(data) ? "1" : "0");
  out.emplace_back("cookies.accept-policy",
                   std::to_string(CookiePolicy(webkit_web_context_get_cookie_manager(context))));
  if (WebKitWebsitePolicies* policies = webkit_web_view_get_website_policies(view)) {
    out.emplace_back("policies.autoplay",
                     std::to_string(webkit_website_policies_get_autoplay_policy(policies)));
  }
  for (const EnvironmentRow& row : kEnvironment) {
    const gchar* value = g_getenv(row.name);
    out.emplace_back(std::string("env.") + row.name, value ? value : "(unset)");
  }
  const gchar* registry = g_getenv(kRegistryVariable);
  out.emplace_back(std::string("env.") + kRegistryVariable, registry ? registry : "(unset)");
  gboolean overlay = TRUE;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_get(settings, "gtk-overlay-scrolling", &overlay, nullptr);
  }
  out.emplace_back("gtk.overlay-scrolling", overlay ? "1" : "0");
  return out;
}

}  // namespace orvando::engine
