# One place sets the warning level for every target of ours. Every warning is on in every
# build; only where we develop (the Makefile's targets, CI) do they stop the build, so that a
# packager's or a newer compiler's new warning never breaks someone else's build.
option(GQ_WERROR "Treat compiler warnings as errors (the Makefile and CI turn this on)" OFF)

function(gq_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
  if(GQ_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
