# Compiler settings every target of the project shares.

# Channel values must come out bit for bit the same on every build: no fused
# multiply-add, no reassociation, whatever the compiler's default.
add_compile_options(-ffp-contract=off)

if(KW_SANITIZE)
  add_compile_options(-fsanitize=${KW_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${KW_SANITIZE})
endif()

# Warnings are errors in the project's own code, not in the libraries it uses.
function(kw_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Werror)
endfunction()
