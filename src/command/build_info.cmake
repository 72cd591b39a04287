# Writes build_info.hpp with the program version and the source revision,
# touching the file only when its contents change, so that a commit does not
# rebuild more than the files that show the revision.
if(SHA STREQUAL "")
  execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${SOURCE_DIR}
                  OUTPUT_VARIABLE SHA OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT SHA MATCHES "^[0-9a-f]+$")
    set(SHA "0000000000000000000000000000000000000000")
  endif()
endif()
set(TARV_VERSION ${VERSION})
set(detected_sha ${SHA})
configure_file(${TEMPLATE} ${OUT}.tmp @ONLY)
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
