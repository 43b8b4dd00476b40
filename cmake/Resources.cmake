find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

# Compiles the files listed in a resource description into a library of its own, registered
# by a call of <c_name>_register_resource(): a static library's self-registering object would
# be dropped by the linker when nothing refers to it.
function(orvando_add_resources target c_name xml)
  get_filename_component(source_dir "${xml}" DIRECTORY)
  execute_process(
    COMMAND ${GLIB_COMPILE_RESOURCES} --generate-dependencies --sourcedir "${source_dir}" "${xml}"
    OUTPUT_VARIABLE deps OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE deps_result TIMEOUT 60)
  if(NOT deps_result EQUAL 0)
    message(FATAL_ERROR "${GLIB_COMPILE_RESOURCES} --generate-dependencies --sourcedir "
      "${source_dir} ${xml}: ${deps_result}")
  endif()
  string(REPLACE "\n" ";" deps "${deps}")
  set(out_c "${CMAKE_CURRENT_BINARY_DIR}/${c_name}_resources.c")
  set(out_h "${CMAKE_CURRENT_BINARY_DIR}/${c_name}_resources.h")
  add_custom_command(
    OUTPUT "${out_c}" "${out_h}"
    COMMAND ${ORVANDO_BOUNDED} 60 ${GLIB_COMPILE_RESOURCES} --sourcedir "${source_dir}"
            --c-name ${c_name} --manual-register --generate-source --target "${out_c}" "${xml}"
    COMMAND ${ORVANDO_BOUNDED} 60 ${GLIB_COMPILE_RESOURCES} --sourcedir "${source_dir}"
            --c-name ${c_name} --manual-register --generate-header --target "${out_h}" "${xml}"
    DEPENDS "${xml}" ${deps}
    VERBATIM)
  add_library(${target} STATIC "${out_c}" "${out_h}")
  target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_BINARY_DIR}")
  target_link_libraries(${target} PUBLIC PkgConfig::GTKMM)
  set_target_properties(${target} PROPERTIES C_STANDARD 11)
  target_compile_options(${target} PRIVATE -w)
endfunction()
