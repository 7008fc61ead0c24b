# A Debian package of the installed programs: `cmake --build build --target
# package` (or `cpack` in the build folder) writes kittiwake_VERSION_ARCH.deb.

install(FILES ${PROJECT_SOURCE_DIR}/samples/pass-a.kss ${PROJECT_SOURCE_DIR}/samples/pass-b.kss
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kittiwake/samples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The mission server as a service of its own user, installed but not enabled.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kittiwake-archive.service DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kittiwake.sysusers DESTINATION lib/sysusers.d RENAME kittiwake.conf)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kittiwake)
set(CPACK_PACKAGE_VENDOR "KITTIWAKE ground segment team")
set(CPACK_PACKAGE_CONTACT "KITTIWAKE ground segment team <ground@kittiwake.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Telemetry decoder for the KITTIWAKE small satellite")
set(CPACK_PACKAGE_DESCRIPTION
    "Decodes the 205-byte beacons of KITTIWAKE from KISS logs into 42 engineering channels, shows and charts them in a window, and writes CSV, TLM and HEX exports; kittiwake-decode does the same on the command line for logs of any size.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kittiwake.invalid/")
# Dependencies from the libraries the programs really link (Qt, libstdc++, ...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Makes the server's user at installation; nothing is enabled or started.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
# Only what users run: tests, benchmarks and build tools stay out.
set(CPACK_COMPONENTS_ALL Unspecified)
include(CPack)
