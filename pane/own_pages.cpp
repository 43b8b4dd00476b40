#include "own_pages.h"

namespace orvando {

std::string ClosedPageNotice() {
  return "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\">"
         "<title>La página se ha cerrado</title>"
         "<style>body{font-family:sans-serif;margin:2em;color:#222;background:#fff}"
         "h1{font-size:1.3em}</style></head><body>"
         "<h1>La página se ha cerrado</h1>"
         "<p>La página que mostraba esta ventana dejó de funcionar dos veces seguidas (se "
         "bloqueó, falló o pedía demasiada memoria), y no se ha vuelto a cargar.</p>"
         "<p>Las órdenes de la ventana siguen funcionando: elija una para volver a mostrar una "
         "página.</p></body></html>";
}

}  // namespace orvando
