#include "media_registry.h"

#include <glib.h>
#include <gst/gst.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace orvando {

void WarmMediaRegistry() {
  static bool started = false;
  if (started) return;
  started = true;
  // Without the engine set-up's path the framework would keep its registry under the home.
  const gchar* registry = g_getenv("GST_REGISTRY_1_0");
  if (registry == nullptr || *registry == '\0' || g_file_test(registry, G_FILE_TEST_EXISTS)) return;
  std::thread([] {
    // The plugins are looked at by helper processes, which inherit this thread's priority:
    // whatever else the program and its pages do goes first.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    // Initialising the framework reads the plugins and writes the registry; a failure leaves
    // the job to the web process, as before.
    gst_init_check(nullptr, nullptr, nullptr);
  }).detach();
}

}  // namespace orvando
