# Read by cpack once for each generator (CPACK_PROJECT_CONFIG_FILE), in one
# process, with CPACK_GENERATOR naming the one at work.

# The installer is told from the zip by its name, as the files a student
# downloads. The zip's files stand in one folder of its own name; the installer
# installs the files themselves.
if(CPACK_GENERATOR STREQUAL "NSIS")
  string(APPEND CPACK_PACKAGE_FILE_NAME -setup)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()

# strip writes the time it runs into a program's header (or SOURCE_DATE_EPOCH),
# and cpack strips the programs anew for each package: one time for both, so
# that the zip and the installer hold the same programs. One given stands.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP now "%s" UTC)
  set(ENV{SOURCE_DATE_EPOCH} ${now})
endif()
