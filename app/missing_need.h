#pragma once

#include <stdexcept>
#include <string>

#include "process_bounds.h"
#include "runtime_folder.h"

namespace orvando {

// Something the program needs from the system and has not got, which keeps the engine from
// starting a page's process: the program says what it is, in words the person can act on,
// and ends.
class MissingNeed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the person is told of a runtime folder the engine cannot work in.
std::string RuntimeFolderText(const RuntimeFolderState& state);
// ... and of a program that cannot open the files another window takes.
std::string FilesText(const FileRoom& room);

// What the person is told, on standard error, when there is no display to show the windows on.
inline constexpr const char* kNoDisplayText =
    "No se puede abrir la pantalla: abra Orvando desde el escritorio de una sesión gráfica.";

// Throws a MissingNeed when the runtime folder or the files the program may open do not let
// the engine start another page's process.
void RequireRuntimeFolder();
void RequireFilesForAView();

// Says it on standard error and in a message box, and waits for the person to acknowledge it.
void ShowMissingNeed(const std::string& text);

}  // namespace orvando
