# The Windows release, made by `cpack` in a Windows (cross-)build folder of
# the Release type (./release makes it with the rest of a release):
#   discrete-maths-console-VERSION-win64.zip        the four programs, README.txt
#                                                   and LICENSE.txt, in one folder
#                                                   of the zip's own name
#   discrete-maths-console-VERSION-win64-setup.exe  the installer (NSIS.template.in),
#                                                   when makensis is there
# Both hold the programs stripped.

install(TARGETS ${programs} RUNTIME DESTINATION .)

# Notepad shows a text right when it knows its encoding and its line ends are
# CR LF, as older ones need: README.txt is UTF-8 with a byte order mark.
string(ASCII 239 187 191 byte_order_mark)
file(READ ${CMAKE_CURRENT_LIST_DIR}/README.txt.in readme)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/README.txt CONTENT "${byte_order_mark}${readme}"
     @ONLY NEWLINE_STYLE CRLF)
# The licence's text as it is, with CR LF line ends.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REPLACE "\r\n" "\n" licence "${licence}")
string(REPLACE "\n" "\r\n" licence "${licence}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt "${licence}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)

find_program(MAKENSIS makensis NO_CACHE)
set(CPACK_GENERATOR ZIP)
if(MAKENSIS)
  list(APPEND CPACK_GENERATOR NSIS)
  set(CPACK_NSIS_EXECUTABLE ${MAKENSIS})
else()
  message(STATUS "makensis not found (Debian: nsis): cpack makes the zip without the installer")
endif()

# Every value reaches cpack as it is written here, backslashes and $ included.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME ${package_name})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Discrete maths console maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Console exercises on finite sets and binary relations")
set(CPACK_PACKAGE_FILE_NAME ${package_name}-${PROJECT_VERSION}-win64)
# The installer's name gets -setup, and both packages' programs one time stamp (per_generator.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/per_generator.cmake)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# The zip's files stand in a folder of its name, so that unpacking it makes one
# folder (per_generator.cmake; the installer takes the files themselves).

# The installer: this folder's NSIS.template.in in place of CPack's own.
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Discrete Maths Console")  # in Program Files and in the Start menu
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ${package_name})        # one entry, whatever the version
set(CPACK_NSIS_PACKAGE_NAME "Discrete Maths Console")
set(CPACK_NSIS_DISPLAY_NAME "Discrete Maths Console ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
# Each program's shortcut is named by the title of its work, as the web page
# names it (web/index.html, the one place the titles are written):
#   <a href="index.html?program=subsets">Лабораторная работа №4. ...</a>
file(READ ${PROJECT_SOURCE_DIR}/web/index.html web_page)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/index.html)
set(CPACK_NSIS_CREATE_ICONS_EXTRA "")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "")
foreach(program IN LISTS programs)
  if(NOT web_page MATCHES "\\?program=${program}\">([^<\"]+)</a>")
    message(FATAL_ERROR "web/index.html gives no title for ${program}")
  endif()
  set(title "${CMAKE_MATCH_1}")
  string(APPEND CPACK_NSIS_CREATE_ICONS_EXTRA "  !insertmacro create_program_shortcut ${program} \"${title}\"\n")
  string(APPEND CPACK_NSIS_DELETE_ICONS_EXTRA "  !insertmacro delete_program_shortcut \"${title}\"\n")
endforeach()
# include(CPack) leaves CPACK_GENERATOR as the source package's.
string(REPLACE ";" "," generators "${CPACK_GENERATOR}")
include(CPack)

# Made with cpack and tried under wine: the zip's files, the installer's
# silent install, a session of an installed program, the uninstall.
if(BUILD_TESTING AND CMAKE_CROSSCOMPILING AND windows_launcher)
  add_program_test(windows_release ${CMAKE_CURRENT_LIST_DIR}/release_test.py
                   ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${generators}
                   ${PROJECT_SOURCE_DIR}/LICENSE $<TARGET_FILE:subsets> ${WINESERVER})
  # The whole release, made by ./release from the source's commit and tried as
  # it is used, the Windows packages as above; skipped when a tool of the
  # release is missing. It builds the source tarball and runs its tests too,
  # with jobs of its own: it runs alone, not sharing the machine with the
  # other tests' runs.
  add_program_test(release ${PROJECT_SOURCE_DIR}/packaging/release_test.py
                   ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} ${CMAKE_COMMAND} ${CMAKE_CTEST_COMMAND}
                   ${PROJECT_SOURCE_DIR}/LICENSE $<TARGET_FILE:subsets> ${WINESERVER})
  set_tests_properties(release PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1200 RUN_SERIAL TRUE)
endif()
