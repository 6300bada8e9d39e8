# The distribution's hardening flags, as Debian builds its own packages: fortified functions,
# stack protector, full RELRO and immediate binding. Taken from dpkg-buildflags when it is there
# (only the hardening flags: the build type still chooses optimisation and debug information),
# else the same set written out. Only for builds outside a package: a Debian package build turns
# this off (debian/rules) and takes the flags debhelper gives it in CFLAGS, CXXFLAGS and LDFLAGS.
# Off in the sanitizer and fuzzer builds, which instrument the code themselves.
option(LUMO_HARDENING "Build with the distribution's hardening flags" ON)
if(NOT LUMO_HARDENING OR LUMO_SANITIZE OR LUMO_FUZZ)
  return()
endif()

set(lumo_hardening_compile -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat
                           -Werror=format-security)
set(lumo_hardening_link -Wl,-z,relro -Wl,-z,now)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  set(lumo_hardening_compile)
  set(lumo_hardening_link)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag IN LISTS flags)
      if(flag MATCHES "^-D_FORTIFY_SOURCE|^-fstack-protector|^-fstack-clash|^-fcf-protection|^-Wformat|^-Werror=format")
        list(APPEND lumo_hardening_compile ${flag})
      elseif(flag MATCHES "^-Wl,-z,(relro|now)$")
        list(APPEND lumo_hardening_link ${flag})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES lumo_hardening_compile)
endif()

# Fortified functions need optimisation: glibc warns about -D_FORTIFY_SOURCE at -O0.
foreach(flag IN LISTS lumo_hardening_compile)
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  else()
    add_compile_options(${flag})
  endif()
endforeach()
add_link_options(${lumo_hardening_link})
