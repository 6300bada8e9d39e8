# Installed programs (cmake --install --strip, cpack) are stripped as dh_strip strips them: the
# .comment and .note sections go with the symbols, which lintian otherwise reports as unneeded.
# Set before the programs' folders are added, so that their install rules use it.
if(CMAKE_STRIP AND NOT CMAKE_STRIP MATCHES "strip-as-debian$")
  set(lumo_strip ${CMAKE_BINARY_DIR}/strip-as-debian)
  file(WRITE ${lumo_strip}
    "#!/bin/sh\nexec '${CMAKE_STRIP}' --remove-section=.comment --remove-section=.note \"$@\"\n")
  file(CHMOD ${lumo_strip} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_STRIP ${lumo_strip})
endif()
