# Strict warnings and string hygiene for every target of ours. Warnings are errors unless
# the build is configured with -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF (for packagers whose
# newer compilers warn about things ours do not), or with --compile-no-warning-as-error.
option(CMAKE_COMPILE_WARNING_AS_ERROR "Treat compiler warnings as errors" ON)
add_compile_options(-Wall -Wextra -Wpedantic)
add_compile_definitions(
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS)

if(CORVILO_SANITIZE)
  # This build exists to run the tests under the sanitizers. At -O2 -g the instrumented
  # compile takes twice as long as at -O1 -g1, which still runs the tests briskly, and line
  # tables are all a report's stack trace needs. These come after the build type's flags,
  # so they win over them.
  add_compile_options(-O1 -g1)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
