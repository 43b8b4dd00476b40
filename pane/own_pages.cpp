/*
 * Builds, as one self-contained HTML string, the Spanish notice a pane shows in place of a page.
 * The kind of notice picks a fixed title and a body, into which the variable detail goes only
 * after escaping. The icon is embedded as a data URI, so the document refers to no other resource.
 * The layout comes from the visible part of the pane that the caller passes in. Nothing is kept
 * between calls.
 */
#include "own_pages.h"

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <string_view>

namespace orvando {

namespace {

// The program's icon, as the application registers it among its resources; a page without it
// still says everything.
constexpr const char* kIconResource = "/orvando/app/orvando-32.png";

std::string IconDataUri() {
  // The lookup returns a reference of our own, and the data pointer below borrows from it, so the
  // release must come after the encoding. A missing icon gives an empty string, which makes
  // OwnPageHtml leave out the image.
  GBytes* bytes = g_resources_lookup_data(kIconResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) return "";
  gsize size = 0;
  const auto* data = static_cast<const guchar*>(g_bytes_get_data(bytes, &size));
  gchar* encoded = g_base64_encode(data, size);
  std::string uri = std::string("data:image/png;base64,") + encoded;
  g_free(encoded);
  g_bytes_unref(bytes);
  return uri;
}

// What a page's detail may hold is shown as text, never as markup.
std::string Escaped(std::string_view text) {
  // The length is passed along, so the view need not end in a null character.
  gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string out = escaped;
  g_free(escaped);
  return out;
}

// Both strings go into the document as they are, so anything variable must be escaped before it
// gets here.
struct Texts {
  std::string title;
  std::string body;
};

Texts TextsOf(const OwnPage& page) {
  switch (page.kind) {
    case OwnPageKind::kUnreachable: {
      // A wait of zero or less is told as one second: the default 0 becomes 1 and takes the
      // singular "segundo", while 30 takes "segundos".
      const int seconds = std::max(1, page.retry_seconds);
      return {OwnPageTitle(page.kind),
              "<p>Orvando no consigue llegar ahora al sitio de esta página: el servidor no "
              "responde, no acepta la conexión o no se encuentra.</p>"
              "<p>La ventana lo volverá a intentar por sí sola dentro de " +
                  std::to_string(seconds) + (seconds == 1 ? " segundo" : " segundos") +
                  ", y seguirá intentándolo; no hace falta hacer nada.</p>"};
    }
    case OwnPageKind::kRefused:
      return {OwnPageTitle(page.kind),
              "<p>La página quiso llevar la ventana a una dirección que no es del sitio web "
              "(" +
                  Escaped(page.detail) +
                  "). Orvando no la abre.</p>"
                  "<p>Elija una orden del menú para seguir.</p>"};
    case OwnPageKind::kCannotShow:
      return {OwnPageTitle(page.kind),
              "<p>La página llegó, pero Orvando no puede mostrarla: " + Escaped(page.detail) +
                  ".</p><p>Elija de nuevo la orden del menú para volver a intentarlo.</p>"};
    case OwnPageKind::kClosed:
      return {OwnPageTitle(page.kind),
              "<p>La página que mostraba esta ventana dejó de funcionar (se bloqueó dos veces "
              "seguidas, falló, pedía demasiada memoria o mostraba mensajes sin fin), y no se ha "
              "vuelto a cargar.</p>"
              "<p>Las órdenes de la ventana siguen funcionando: elija una para volver a "
              "mostrar una página.</p>"};
  }
  // Reached only by a value with no case above; a new kind needs one here and in OwnPageTitle, or
  // its page comes out blank.
  return {"", ""};
}

}  // namespace

// The titles must stay distinct from one another, since the pages are told apart by them.
std::string OwnPageTitle(OwnPageKind kind) {
  switch (kind) {
    case OwnPageKind::kUnreachable:
      return "No se puede llegar al sitio";
    case OwnPageKind::kRefused:
      return "Dirección no permitida";
    case OwnPageKind::kCannotShow:
      return "No se puede mostrar la página";
    case OwnPageKind::kClosed:
      return "La página se ha cerrado";
  }
  return "";
}

std::string OwnPageHtml(const OwnPage& page, VisiblePart visible) {
  const Texts texts = TextsOf(page);
  const std::string icon = IconDataUri();
  // The text column starts where the window's view of the pane starts and is as wide as it:
  // every line end shows.
  const std::string column = "margin:0 0 0 " + std::to_string(std::max(0, visible.left)) + "px;" +
                             (visible.width > 0 ? "width:" + std::to_string(visible.width) + "px;"
                                                : std::string("width:auto;"));
  return "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>" + texts.title +
         "</title><style>html,body{margin:0;padding:0;background:#fff;color:#222;"
         "font-family:sans-serif;font-size:14px;line-height:1.35}"
         "#aviso{box-sizing:border-box;padding:16px 14px;" +
         column +
         "overflow-wrap:break-word}"
         "h1{font-size:17px;margin:0 0 10px 0;display:flex;align-items:center;gap:8px}"
         "h1 img{width:32px;height:32px;flex:none}p{margin:0 0 8px 0}"
         "</style></head><body><div id=\"aviso\"><h1>" +
         (icon.empty() ? std::string() : "<img alt=\"\" src=\"" + icon + "\">") + texts.title +
         "</h1>" + texts.body + "</div></body></html>";
}

}  // namespace orvando
