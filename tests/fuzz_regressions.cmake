# Every fuzz target replays its corpus and the inputs that once found a
# fault (fuzz/regressions/<target>/), in every build with tests and with any
# compiler: the target's entry point under a plain main() instead of libFuzzer.
set(FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz)
file(GLOB FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${FUZZ_DIR}/fuzz_*.cpp)
# A new regressions folder configures again, so that its test replays it.
file(GLOB FUZZ_REGRESSION_FOLDERS CONFIGURE_DEPENDS LIST_DIRECTORIES true ${FUZZ_DIR}/regressions/*)
foreach(source ${FUZZ_TARGET_SOURCES})
  get_filename_component(target ${source} NAME_WE)
  add_executable(replay_${target} ${source} ${FUZZ_DIR}/replay_main.cpp)
  target_link_libraries(replay_${target} PRIVATE projectlib zemplot quillo zem)
  set(folders ${FUZZ_DIR}/corpus/${target})
  if(IS_DIRECTORY ${FUZZ_DIR}/regressions/${target})
    list(APPEND folders ${FUZZ_DIR}/regressions/${target})
  endif()
  add_test(NAME ${target}_replay COMMAND replay_${target} ${folders})
  set_tests_properties(${target}_replay PROPERTIES TIMEOUT 600)
endforeach()
