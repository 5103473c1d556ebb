# The Debian package takes its version from debian/changelog; it must be the one that
# CMakeLists.txt sets for --version and the manual.
file(STRINGS "${CHANGELOG}" first_line LIMIT_COUNT 1)
if(NOT first_line MATCHES "^glimmerquarter \\(${VERSION}\\) ")
  message(FATAL_ERROR "debian/changelog begins \"${first_line}\"; the version is ${VERSION}")
endif()
