# What to say when a dependency is missing: the configure step stops with one
# message naming the Debian/Ubuntu package to install, as scripts/setup.sh
# (which make runs first) would have.

# gcwindow_need(<found> <what> <package>) stops the configure step unless the
# variable <found> is true.
function(gcwindow_need found what package)
  if(NOT ${found})
    message(FATAL_ERROR
      "${what} was not found: install the Debian/Ubuntu package ${package} "
      "(apt-get install ${package}, or scripts/setup.sh, which make runs), "
      "or add its prefix to CMAKE_PREFIX_PATH.")
  endif()
endfunction()

# gcwindow_need_program(<program> <package>) stops the configure step unless
# <program> is on the PATH.
function(gcwindow_need_program program package)
  string(MAKE_C_IDENTIFIER "GCWINDOW_PROGRAM_${program}" var)
  find_program(${var} ${program})
  gcwindow_need(${var} "The program ${program}" ${package})
endfunction()
