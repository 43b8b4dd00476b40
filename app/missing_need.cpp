#include "missing_need.h"

#include <gtkmm/messagedialog.h>

#include <iostream>

namespace orvando {

std::string RuntimeFolderText(const RuntimeFolderState& state) {
  switch (state.problem) {
    case RuntimeFolderState::Problem::kFull:
      return "No queda espacio en la carpeta de ejecución (" + state.path +
             "): libere espacio y vuelva a abrir Orvando.";
    case RuntimeFolderState::Problem::kNotWritable:
      return "No se puede escribir en la carpeta de ejecución (" + state.path +
             "): compruebe que existe y que puede escribir en ella, y vuelva a abrir Orvando.";
    case RuntimeFolderState::Problem::kNone:
      break;
  }
  return {};
}

std::string FilesText(const FileRoom& room) {
  return "El sistema no deja a Orvando abrir más archivos (su límite es de " +
         std::to_string(room.limit) +
         " archivos abiertos), que necesita para abrir sus ventanas: aumente ese límite "
         "(ulimit -n) y vuelva a abrir Orvando.";
}

void RequireRuntimeFolder() {
  const RuntimeFolderState state = CheckRuntimeFolder();
  if (state.problem != RuntimeFolderState::Problem::kNone) {
    throw MissingNeed(RuntimeFolderText(state));
  }
}

void RequireFilesForAView() {
  const FileRoom room = FilesNow();
  if (!room.EnoughForAView()) throw MissingNeed(FilesText(room));
}

void ShowMissingNeed(const std::string& text) {
  std::cerr << "Orvando: " << text << std::endl;
  // No stock buttons: they would be labelled in English.
  Gtk::MessageDialog dialog(text, false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_NONE, true);
  dialog.set_title("Orvando");
  dialog.add_button("_Aceptar", Gtk::RESPONSE_OK);
  dialog.set_default_response(Gtk::RESPONSE_OK);
  dialog.run();
}

}  // namespace orvando
