# What `cmake --install` puts in place, and the Debian package made from it.
#
# Two components: `tarv` (the client, its man page and shell completions) is
# what users install; `emulator` (kor-emulator) is a development tool for
# tests and offline work. `cmake --install` installs both; the package carries
# the `tarv` component only (see the CPack settings below).
include(GNUInstallDirs)

install(TARGETS tarv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tarv)
if(TARGET kor-emulator)
  install(TARGETS kor-emulator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT emulator)
endif()

# The man page, with the release's version filled in and compressed as man
# pages are on Debian.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(tarv_man ${CMAKE_BINARY_DIR}/docs/tarv.1)
configure_file(${PROJECT_SOURCE_DIR}/docs/tarv.1.in ${tarv_man} @ONLY)
add_custom_command(OUTPUT ${tarv_man}.gz
  COMMAND ${GZIP_EXECUTABLE} -9 -n -k -f ${tarv_man}
  DEPENDS ${tarv_man}
  COMMENT "Compressing the man page"
  VERBATIM)
add_custom_target(tarv_man_page ALL DEPENDS ${tarv_man}.gz)
# Whoever builds tarv alone (the quickstart does) can install it right away.
add_dependencies(tarv tarv_man_page)
install(FILES ${tarv_man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tarv)

# Shell completions, where each shell looks for the completions of installed
# programs.
set(completion ${PROJECT_SOURCE_DIR}/contrib/completion)
install(FILES ${completion}/tarv.bash RENAME tarv
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tarv)
install(FILES ${completion}/tarv.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT tarv)
# Debian's zsh searches /usr/share/zsh/vendor-completions for packaged programs
# and /usr/local/share/zsh/site-functions for local installs, so the directory
# follows the prefix given at install time (cpack installs with /usr).
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(tarv_zsh_dir vendor-completions)
  else()
    set(tarv_zsh_dir site-functions)
  endif()
  file(INSTALL \"${completion}/_tarv\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/\${tarv_zsh_dir}\")
" COMPONENT tarv)

# Debian package: `cpack -G DEB` in the release build directory gives
# tarv_<version>_<arch>.deb. Runtime library dependencies come from
# dpkg-shlibdeps (package dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "tarv maintainers <tarv@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for the Tarvo Secrets service of the KOR platform")
set(CPACK_PACKAGE_DESCRIPTION
    "tarv logs in to the KOR platform, remembers a default organization, project\n"
    "and app, manages apps and their key-value secrets, and runs programs with an\n"
    "app's secrets in their environment.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl and libcrypto are loaded when a command first sends a request, so
# dpkg-shlibdeps, which reads only what the binary links, cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.88), libssl3")
# The bash completion is loaded by bash-completion; the login opens a browser
# through xdg-open unless BROWSER names one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# One package from one component: kor-emulator stays out of it. It is a test
# double that approves every login and trusts its own CA; users of the client
# have no use for it, and it does not belong in a system-wide /usr/bin.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};tarv;/")
include(CPack)
