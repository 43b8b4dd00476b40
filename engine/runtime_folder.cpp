#include "runtime_folder.h"

#include <glib.h>

#include <filesystem>

namespace orvando {

RuntimeFolder::RuntimeFolder() {
  const char* session = g_getenv("XDG_RUNTIME_DIR");
  if (session != nullptr && *session != '\0') return;
  std::string pattern = std::string(g_get_tmp_dir()) + "/orvando-XXXXXX";
  // g_mkdtemp makes the folder with mode 0700.
  if (g_mkdtemp(pattern.data()) == nullptr) return;
  made_ = pattern;
  g_setenv("XDG_RUNTIME_DIR", made_.c_str(), TRUE);
}

RuntimeFolder::~RuntimeFolder() {
  if (made_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(made_, ignored);
}

}  // namespace orvando
