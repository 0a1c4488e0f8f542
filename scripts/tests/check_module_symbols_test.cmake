# cmake -DCHECKER= -DMODULE= -DLAYER= [-DRUNTIMES=a,b] -P check_module_symbols_test.cmake
# scripts/check-module-symbols on the planted module: with its layer it
# passes (the C library's versioned name and the weak reference resolve or
# may stay open); without the layer it fails, naming the layer's function
# demangled and mangled, and nothing else. RUNTIMES are the sanitizer
# runtimes the program links into itself (clang), given with every run.
string(REPLACE "," ";" runtimes "${RUNTIMES}")
set(failures "")
function(expect_run what expected_status expected_text)
  execute_process(COMMAND ${CHECKER} ${MODULE} ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_QUIET)
  if(NOT status STREQUAL expected_status)
    list(APPEND failures "${what}: status ${status}, not ${expected_status}:\n${err}")
  endif()
  string(FIND "${err}" "${expected_text}" at)
  if(at EQUAL -1)
    list(APPEND failures "${what}: no \"${expected_text}\" in:\n${err}")
  endif()
  foreach(resolved strlen orvo_planted_nowhere)
    string(FIND "${err}" "${resolved}" at)
    if(NOT at EQUAL -1)
      list(APPEND failures "${what}: ${resolved} named:\n${err}")
    endif()
  endforeach()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

expect_run("with its layer" 0 "" ${LAYER} ${runtimes})
expect_run("without its layer" 1
           "  orvo::planted::layer_value(int)  (_ZN4orvo7planted11layer_valueEi)" ${runtimes})
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
