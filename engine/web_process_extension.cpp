// The program's module in every web process. The engine refuses a redirect of a page to a file
// of the machine inside the web process, before the program is asked about it or told of it,
// and then ends that process for having reported it. What the engine does say first, in the
// page's console, is passed on to the view here, so that the pane can tell that end from a
// crash. Nothing here changes what a page may do.
//
// Built without exceptions: every call is one of GLib's or the engine's C functions, and no
// exception can leave a callback.

#include <webkit2/webkit-web-extension.h>

#include "web_process_extension.h"

namespace {

// How the engine words its refusal of a local address, in the console of the document that
// asked for it. Only the engine writes messages of the security source; a page's own console
// calls have another.
constexpr const char kRefusalPrefix[] = "Not allowed to load local resource: ";

void OnConsoleMessage(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer) {
  if (webkit_console_message_get_source(message) != WEBKIT_CONSOLE_MESSAGE_SOURCE_SECURITY) return;
  const gchar* text = webkit_console_message_get_text(message);
  if (text == nullptr || !g_str_has_prefix(text, kRefusalPrefix)) return;
  const gchar* address = text + sizeof kRefusalPrefix - 1;
  // Sent at once: the engine's report of the failure, which ends the process, comes after it
  // on the same channel.
  webkit_web_page_send_message_to_view(
      page,
      webkit_user_message_new(orvando::engine::kLocalAddressRefused, g_variant_new_string(address)),
      nullptr, nullptr, nullptr);
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // The only report of the engine's refusal that a web process's module gets: the page's signal
  // for a request is emitted for a redirect only after the engine's own check, so never for a
  // redirect that the check refused.
  g_signal_connect(page, "console-message-sent", G_CALLBACK(OnConsoleMessage), nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
}
