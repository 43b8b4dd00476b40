#include "external_links.h"

#include <gio/gio.h>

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
  // A machine with no browser to hand it to simply opens nothing.
  g_app_info_launch_default_for_uri(address.c_str(), nullptr, nullptr);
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
