# The windowed program `quillmarch`, with the web front end's build (web/dist) embedded as Qt
# resources under :/web.
set(QM_WEB_DIST ${CMAKE_CURRENT_SOURCE_DIR}/../web/dist)
# CONFIGURE_DEPENDS: a new build of the page with other hashed file names re-runs the configure
# step; the file dependencies below catch changed contents under the same names.
file(GLOB_RECURSE QM_WEB_FILES CONFIGURE_DEPENDS ${QM_WEB_DIST}/*)
set(QM_WEB_QRC ${CMAKE_CURRENT_BINARY_DIR}/web_assets.qrc)
set(QM_WEB_CPP ${CMAKE_CURRENT_BINARY_DIR}/web_assets.cpp)
# The generated source is replaced only when its contents change (write-if-different, with the
# files' times left out of it), so a page build with the same output compiles and links nothing.
add_custom_command(
  OUTPUT ${QM_WEB_CPP}
  COMMAND ${CMAKE_COMMAND} -DDIST=${QM_WEB_DIST} -DQRC=${QM_WEB_QRC} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/web_qrc.cmake
  COMMAND ${CMAKE_COMMAND} -E env QT_RCC_SOURCE_DATE_OVERRIDE=1 $<TARGET_FILE:Qt6::rcc> --name web_assets --output ${QM_WEB_CPP}.new ${QM_WEB_QRC}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QM_WEB_CPP}.new ${QM_WEB_CPP}
  DEPENDS ${QM_WEB_FILES} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/web_qrc.cmake
  COMMENT "Embedding web/dist"
  VERBATIM)

# The embedded page: one target that every program with the page links, so that each of them
# depends on the rule above, also from another folder (a generated source named there would not).
add_library(qm_web_assets OBJECT ${QM_WEB_CPP})

# Entry point: compiled once for the program and its update-check build (tests); start-up comes
# from the composition.
add_library(qm_program OBJECT src/main.cpp)
target_link_libraries(qm_program PUBLIC qm_app)
add_executable(quillmarch $<TARGET_OBJECTS:qm_program>)
target_link_libraries(quillmarch PRIVATE qm_web_assets qm_app)

# The whole program, driven from Node over the DevTools protocol (under scripts/with-services).
set(QM_PROGRAM_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/../testing/program)
if(EXISTS ${QM_PROGRAM_TESTS}/package.json)
  find_program(QM_NODE node REQUIRED)
  # Every *.test.mjs there is one check; some start the chat server double (its packages come from
  # bootstrap) and read the keyring with secret-tool; demo runs the local demo through
  # scripts/run-local.
  file(GLOB QM_PROGRAM_CHECKS CONFIGURE_DEPENDS RELATIVE ${QM_PROGRAM_TESTS} ${QM_PROGRAM_TESTS}/*.test.mjs)
  # Screen capture needs a display without RANDR: those checks get a private one of their own.
  set(QM_PROGRAM_NO_RANDR display-capture.test.mjs)
  # The tray checks need the desktop's tray host (xfce4-panel) on their display; the maximised
  # window meets a window manager beside the panel, as on a desktop.
  set(QM_PROGRAM_TRAY_HOST tray.test.mjs maximized.test.mjs)
  set(QM_WITH_SERVICES ${CMAKE_CURRENT_SOURCE_DIR}/../scripts/with-services)
  set(QM_IN_NETNS ${CMAKE_CURRENT_SOURCE_DIR}/../scripts/in-netns)
  foreach(file ${QM_PROGRAM_CHECKS})
    string(REGEX REPLACE "\\.test\\.mjs$" "" check ${file})
    # Each check gets a display, bus, keyring and sound server of its own: checks send keys, look
    # for windows and own names on the bus, which must not reach another check running meanwhile.
    # And a loopback-only network of its own: a port a check picks (its program's debugging port is
    # chosen free, then bound seconds later) cannot be taken by another check's program meanwhile,
    # whose page the check would then drive.
    set(services ${QM_IN_NETNS} ${QM_WITH_SERVICES} --fresh)
    if(file IN_LIST QM_PROGRAM_NO_RANDR)
      list(APPEND services --no-randr)
    endif()
    if(file IN_LIST QM_PROGRAM_TRAY_HOST)
      list(APPEND services --tray-host)
    endif()
    # A first line "// services: OPTIONS" adds services of its own (as the media checks have it).
    file(STRINGS ${QM_PROGRAM_TESTS}/${file} first LIMIT_COUNT 1)
    if(first MATCHES "^// services: (.+)$")
      separate_arguments(extra UNIX_COMMAND "${CMAKE_MATCH_1}")
      list(APPEND services ${extra})
    endif()
    add_test(NAME program.${check} COMMAND ${services} ${QM_NODE} --test --test-reporter=spec ${file}
             WORKING_DIRECTORY ${QM_PROGRAM_TESTS})
    set_tests_properties(program.${check} PROPERTIES TIMEOUT 180 ENVIRONMENT "QM_BINARY=$<TARGET_FILE:quillmarch>")
  endforeach()
  set_property(TEST program.shell APPEND PROPERTY ENVIRONMENT "QM_ARTIFACTS=${CMAKE_CURRENT_SOURCE_DIR}/../test-artifacts")
  # The install check installs this build into a staging folder of its own.
  set_property(TEST program.install APPEND PROPERTY ENVIRONMENT "QM_BUILD_DIR=${CMAKE_BINARY_DIR}")
  # The update checks run the update-check build, with the test trust it was built with.
  include(cmake/update_test_build.cmake)
  if(TEST program.updates)
    set_property(TEST program.updates APPEND PROPERTY ENVIRONMENT
      "QM_UPDATE_BINARY=$<TARGET_FILE:quillmarch_updatetest>" "QM_UPDATE_TRUST=${QM_UPDATE_TEST_TRUST}")
  endif()
endif()
