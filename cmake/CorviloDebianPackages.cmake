# corvilo_require_module(<prefix> <pkg-config module> <Debian package>)
# pkg_check_modules(<prefix> IMPORTED_TARGET <module>), as if REQUIRED, whose failure names the
# Debian package that brings the module: the one tools/deps.sh installs, which a new
# machine lacks when the list misses it. A macro, so that <prefix>_FOUND and the rest stay
# in the caller's scope as pkg_check_modules leaves them.
find_package(PkgConfig REQUIRED)
macro(corvilo_require_module prefix module package)
  pkg_check_modules(${prefix} IMPORTED_TARGET ${module})
  if(NOT ${prefix}_FOUND)
    message(FATAL_ERROR "${module} not found: it comes in the Debian package ${package}, "
                        "which bash tools/deps.sh installs")
  endif()
endmacro()

# corvilo_require_package(<CMake package> <Debian package> [find_package arguments...])
# find_package(<CMake package> [arguments...]), as if REQUIRED, whose failure names the
# Debian package.
macro(corvilo_require_package name package)
  find_package(${name} ${ARGN})
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR "${name} not found: it comes in the Debian package ${package}, "
                        "which bash tools/deps.sh installs")
  endif()
endmacro()
