# Run by CPack on the staged files, after CPACK_STRIP_FILES has stripped the symbols: removes the
# compiler's identification (.comment) and the bare .note section as well, which a Debian
# package does not ship, from the executable. The build-id note
# (.note.gnu.build-id) stays.
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*")
foreach(program IN LISTS programs)
  execute_process(
    COMMAND "${CPACK_ORVANDO_OBJCOPY}" --remove-section=.comment --remove-section=.note "${program}"
    RESULT_VARIABLE result TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot remove the .comment and .note sections of ${program} (${result}): "
      "${CPACK_ORVANDO_OBJCOPY} --remove-section=.comment --remove-section=.note ${program}")
  endif()
endforeach()
