# The fuzz target of the agent message reader. libFuzzer ships with clang rather than with the g++
# that builds everything else, so the target is compiled by clang in a custom command and run for a
# bounded time as a test.
find_program(QM_CLANGXX NAMES clang++ clang++-14)
if(NOT QM_CLANGXX)
  message(WARNING "clang++ not found: the agent message fuzz target is not built (scripts/bootstrap installs it)")
  return()
endif()

set(QM_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
set(QM_FUZZ_BIN ${QM_FUZZ_DIR}/agent_message_fuzz)
set(QM_FUZZ_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/agent_message.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/agent/hook_message.cpp)
add_custom_command(OUTPUT ${QM_FUZZ_BIN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_FUZZ_DIR}
  COMMAND ${QM_CLANGXX} -std=c++20 -O1 -g -fno-omit-frame-pointer
          -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
          -I${CMAKE_CURRENT_SOURCE_DIR}/src ${QM_FUZZ_SOURCES} -o ${QM_FUZZ_BIN}
  DEPENDS ${QM_FUZZ_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/src/agent/hook_message.h
  COMMENT "Building the agent message fuzz target with clang"
  VERBATIM)
add_custom_target(agent_message_fuzz ALL DEPENDS ${QM_FUZZ_BIN})

set(QM_FUZZ_SECONDS 20 CACHE STRING "How long the fuzz test runs")
add_test(NAME fuzz.agent_message
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run.sh ${QM_FUZZ_BIN} ${QM_FUZZ_DIR}/corpus/agent_message
          ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/agent_message ${QM_FUZZ_SECONDS})
set_tests_properties(fuzz.agent_message PROPERTIES TIMEOUT 120)
