# The program built for a given site root. The shipped `orvando` is one; the end-to-end
# tests, the fault suite and the benchmarks each build one for a loopback server of theirs.
#
# Each is two parts. The executable is the launcher alone: it loads the program's start
# (lib<target>-start.so, built for that site root) privately, and runs it. The start asks for
# the home page, then loads the windows' library (orvando_ui), which every program shares, from
# the folder of the program's libraries.
#
# The engine's libraries come in with the start, outside the program's global scope. A library
# loaded later looks up each of its symbols in the global scope first, library by library,
# before its own; the windows' library brings the toolkit's C++ layer, with tens of thousands
# of references of its own, and with the engine's some 170 libraries in the global scope
# loading it took about twice as long. The engine's own references are also found sooner among
# its libraries than behind the launcher's. The toolkit's C library and the libraries it stands
# on are made global once the start has come (app/main.cpp).
function(orvando_add_program target site_root)
  set(start ${target}_start)
  add_library(${start} SHARED "${PROJECT_SOURCE_DIR}/app/start.cpp")
  target_compile_definitions(${start} PRIVATE ORVANDO_SITE_ROOT="${site_root}"
    ORVANDO_APP_ID="${ORVANDO_APP_ID}" ORVANDO_WM_CLASS="${ORVANDO_WM_CLASS}"
    ORVANDO_UI_LIBRARY="$<TARGET_FILE_NAME:orvando_ui>")
  target_include_directories(${start} PRIVATE "${PROJECT_SOURCE_DIR}/app")
  target_link_libraries(${start} PRIVATE orvando_engine orvando_runtime orvando_registration
    orvando_loader PkgConfig::WEBKIT PkgConfig::ATK_BRIDGE ${CMAKE_DL_LIBS})
  target_link_options(${start} PRIVATE
    "-Wl,--version-script=${PROJECT_SOURCE_DIR}/app/start.map" -Wl,--exclude-libs,ALL)
  add_dependencies(${start} orvando_ui)
  set_target_properties(${start} PROPERTIES
    OUTPUT_NAME ${target}-start
    LIBRARY_OUTPUT_DIRECTORY "${ORVANDO_LIBRARY_DIR}"
    LINK_DEPENDS "${PROJECT_SOURCE_DIR}/app/start.map"
    BUILD_RPATH "${ORVANDO_LIBRARY_DIR}"
    INSTALL_RPATH "$ORIGIN")

  add_executable(${target} "${PROJECT_SOURCE_DIR}/app/main.cpp")
  target_compile_definitions(${target} PRIVATE
    ORVANDO_START_LIBRARY="$<TARGET_FILE_NAME:${start}>")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/app")
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(${target} ${start})
  set_target_properties(${target} PROPERTIES
    BUILD_RPATH "${ORVANDO_LIBRARY_DIR}"
    INSTALL_RPATH "$ORIGIN/../${ORVANDO_INSTALL_LIBRARY_DIR}")
endfunction()
