# Compiler settings every target of the project shares.

# Channel values must come out bit for bit the same on every build: no fused
# multiply-add, no reassociation, whatever the compiler's default.
add_compile_options(-ffp-contract=off)

# Every library a fuzz target links is instrumented for coverage, so that
# the fuzzer sees the reader and writers, not just its own harness.
if(KW_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(KW_SANITIZE)
  add_compile_options(-fsanitize=${KW_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${KW_SANITIZE})
endif()

# Warnings in the project's own code, not in the libraries it uses. They are
# errors only where asked for (CI): a newer compiler on a user's machine may
# warn about something new, and that must not stop the build.
function(kw_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
  if(KW_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The version, written once in project(VERSION), for every program that
# prints it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${PROJECT_BINARY_DIR}/generated/kw_version.h @ONLY)
add_library(kw_version INTERFACE)
target_include_directories(kw_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

# A manual page made from the program's own --help and --version, so the two
# never disagree. Skipped (with a note) where help2man is not installed.
find_program(KW_HELP2MAN help2man)
function(kw_manual_page program description)
  if(NOT KW_HELP2MAN)
    message(STATUS "help2man not found: no manual page for ${program}")
    return()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${program}.1)
  # Compressed, as Debian keeps its manual pages.
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${KW_HELP2MAN} --no-info --section=1 --name=${description} --output=${page} $<TARGET_FILE:${program}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${program}
    COMMENT "Writing the manual page of ${program}"
    VERBATIM)
  add_custom_target(${program}-man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
