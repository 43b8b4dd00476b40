#include "external_links.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include "engine_setup.h"
#include "gobject_ptr.h"

namespace orvando {

namespace {
std::function<void(const std::string&)>& Opener() {
  static std::function<void(const std::string&)> opener;
  return opener;
}
}  // namespace

void OpenExternally(const std::string& address) {
  if (Opener()) {
    Opener()(address);
    return;
  }
  // The desktop's own launch (with its start-up feedback) where there is a display, with the
  // session's environment and not what the program set for its engine.
  GdkDisplay* display = gdk_display_get_default();
  const GObjectPtr<GAppLaunchContext> launch(
      display != nullptr ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                         : g_app_launch_context_new());
  engine::LeaveOutEnvironment(launch.get());
  // A machine with no browser to hand it to simply opens nothing.
  g_app_info_launch_default_for_uri(address.c_str(), launch.get(), nullptr);
}

void SetExternalOpener(std::function<void(const std::string&)> opener) {
  Opener() = std::move(opener);
}

bool HandOverAllowance::HandOver(const std::string& address) {
  if (!allowed_) return false;
  allowed_ = false;
  OpenExternally(address);
  return true;
}

}  // namespace orvando
