# Reproducible builds: two builds of one commit give the same bytes, wherever they are built.
#
# SOURCE_DATE_EPOCH, when the environment does not set it, is the time of the commit being built;
# the manual's dates and the package's file times are taken from it. Build paths are mapped to
# fixed names in debug information and __FILE__, so that the build ID, which covers the debug
# information the package then strips, does not depend on the folder.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(LUMO_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(LUMO_SOURCE_DATE_EPOCH "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE LUMO_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
  endif()
  if(NOT LUMO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    # Not a git checkout (a source tarball): the time of the top CMakeLists.txt.
    file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt LUMO_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
endif()

add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
