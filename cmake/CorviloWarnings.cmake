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
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
