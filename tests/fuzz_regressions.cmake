# Every fuzz target replays its corpus and the inputs that once found a
# fault (fuzz/regressions/<target>/), in every build with tests and with any
# compiler: the target's entry point under a plain main() instead of libFuzzer.
set(FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz)
include(${FUZZ_DIR}/targets.cmake)
# A new regressions folder changes the folder above it and configures
# again, so that its test replays it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FUZZ_DIR}/regressions)
foreach(target ${FUZZ_TARGETS})
  add_executable(replay_${target} ${FUZZ_DIR}/${target}.cpp ${FUZZ_DIR}/replay_main.cpp)
  target_link_libraries(replay_${target} PRIVATE projectlib zemplot quillo zem)
  set(folders ${FUZZ_DIR}/corpus/${target})
  if(IS_DIRECTORY ${FUZZ_DIR}/regressions/${target})
    list(APPEND folders ${FUZZ_DIR}/regressions/${target})
  endif()
  add_test(NAME ${target}_replay COMMAND replay_${target} ${folders})
  set_tests_properties(${target}_replay PROPERTIES TIMEOUT 600)
endforeach()
# A new fuzz target that is not in fuzz/targets.cmake fails the run.
add_test(NAME fuzz_targets_listed
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/listed_sources.sh ${FUZZ_DIR} "fuzz_*.cpp" ${FUZZ_TARGETS})
