# cpp-httplib as Debian ships it: a compiled library described by pkg-config,
# without a CMake package of its own. A CMake package, where one is
# installed, is taken first. Gives the target httplib::httplib.
find_package(httplib CONFIG QUIET)
if(NOT TARGET httplib::httplib)
  find_package(PkgConfig REQUIRED)
  # The library's compile definitions (its TLS, zlib and brotli support) come
  # with the target: they change the size of its classes.
  pkg_check_modules(KW_HTTPLIB QUIET IMPORTED_TARGET cpp-httplib)
  if(KW_HTTPLIB_FOUND)
    add_library(httplib::httplib INTERFACE IMPORTED)
    target_link_libraries(httplib::httplib INTERFACE PkgConfig::KW_HTTPLIB)
  endif()
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(httplib REQUIRED_VARS KW_HTTPLIB_FOUND VERSION_VAR KW_HTTPLIB_VERSION)
