# What a group of tests needs besides the build: programs they run, Python modules they import.
# A plain build leaves out a group whose needs are missing, and says so; with
# TAPORA_REQUIRE_ALL_TESTS (the test command's builds) a missing need stops the configuration, so
# that no test drops out of a run unnoticed.

# What a gtest program prints when it ran no test (a filter that matches none, a test suite renamed
# away), for FAIL_REGULAR_EXPRESSION: the program itself exits 0 then.
set(TAPORA_GTEST_RAN_NONE "\\[  PASSED  \\] 0 tests\\.")

# Sets result to whether ok holds; what names the tests, why the missing need.
function(tapora_test_need result ok what why)
  if(ok)
    set(${result} TRUE PARENT_SCOPE)
    return()
  endif()
  if(TAPORA_REQUIRE_ALL_TESTS)
    message(FATAL_ERROR "${what} cannot run: ${why} (TAPORA_REQUIRE_ALL_TESTS is on)")
  endif()
  message(WARNING "Leaving out ${what}: ${why}")
  set(${result} FALSE PARENT_SCOPE)
endfunction()

# Sets result to whether every program is there: a name is looked up on PATH, an absolute path is
# taken as it is.
function(tapora_test_programs result what)
  set(missing)
  foreach(program IN LISTS ARGN)
    if(IS_ABSOLUTE "${program}")
      if(NOT EXISTS "${program}")
        list(APPEND missing "${program}")
      endif()
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "TAPORA_TEST_PROGRAM_${program}" var)
    find_program(${var} "${program}")
    mark_as_advanced(${var})
    if(NOT ${var})
      list(APPEND missing "${program}")
    endif()
  endforeach()
  list(JOIN missing ", " missing)
  set(found TRUE)
  if(NOT missing STREQUAL "")
    set(found FALSE)
  endif()
  tapora_test_need(ok ${found} "${what}" "missing ${missing}")
  set(${result} ${ok} PARENT_SCOPE)
endfunction()

# Sets result to whether python runs and imports every module.
function(tapora_test_python result what python)
  list(JOIN ARGN ", " modules)
  execute_process(COMMAND "${python}" -c "import ${modules}" RESULT_VARIABLE status
    OUTPUT_QUIET ERROR_QUIET)
  set(found TRUE)
  if(NOT status EQUAL 0)
    set(found FALSE)
  endif()
  tapora_test_need(ok ${found} "${what}" "${python} cannot import ${modules}")
  set(${result} ${ok} PARENT_SCOPE)
endfunction()
