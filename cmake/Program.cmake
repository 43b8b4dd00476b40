# The program built for a given site root. The shipped `orvando` is one; the end-to-end
# tests, the fault suite and the benchmarks each build one for a loopback server of theirs.
# Each is the start alone: it asks for the home page, then loads the windows' library
# (orvando_ui), which every one of them shares, from the folder of the program's libraries.
function(orvando_add_program target site_root)
  add_executable(${target} "${PROJECT_SOURCE_DIR}/app/main.cpp")
  target_compile_definitions(${target} PRIVATE ORVANDO_SITE_ROOT="${site_root}"
    ORVANDO_APP_ID="${ORVANDO_APP_ID}" ORVANDO_WM_CLASS="${ORVANDO_WM_CLASS}"
    ORVANDO_UI_LIBRARY="$<TARGET_FILE_NAME:orvando_ui>")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/app")
  target_link_libraries(${target} PRIVATE orvando_engine orvando_runtime orvando_registration
    orvando_loader PkgConfig::WEBKIT ${CMAKE_DL_LIBS})
  add_dependencies(${target} orvando_ui)
  set_target_properties(${target} PROPERTIES
    BUILD_RPATH "${ORVANDO_LIBRARY_DIR}"
    INSTALL_RPATH "$ORIGIN/../${ORVANDO_INSTALL_LIBRARY_DIR}")
endfunction()
