# The program built for a given site root: one ordinary executable linking the program's
# layers. The shipped `orvando` is one; the end-to-end tests, the fault suite and the
# benchmarks each build one for a loopback server of theirs, since the program reads its site
# root from nowhere but its build.
function(orvando_add_program target site_root)
  add_executable(${target} "${PROJECT_SOURCE_DIR}/app/main.cpp")
  target_compile_definitions(${target} PRIVATE ORVANDO_SITE_ROOT="${site_root}")
  target_link_libraries(${target} PRIVATE orvando_app)
endfunction()
