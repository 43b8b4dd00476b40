# The program built for a given site root. The shipped `orvando` is one; the end-to-end
# tests, the fault suite and the benchmarks each build one for a loopback server of theirs.
function(orvando_add_program target site_root)
  add_executable(${target} "${PROJECT_SOURCE_DIR}/app/main.cpp")
  target_compile_definitions(${target} PRIVATE ORVANDO_SITE_ROOT="${site_root}"
    ORVANDO_APP_ID="${ORVANDO_APP_ID}" ORVANDO_WM_CLASS="${ORVANDO_WM_CLASS}")
  target_link_libraries(${target} PRIVATE orvando_app)
endfunction()
