# `quillmarch_updatetest`: the program as it ships, except that it verifies updates with a test
# signing key and trusts only a test certificate authority, so that the whole-program checks can
# serve it signed releases over https from 127.0.0.1. The shipped program has no switch that would
# make it trust either: the key and the authorities are fixed when a program is built. This one is
# built with the tests only, installed nowhere and handed to no one.
#
# Its trust is made once per build folder (scripts/make-update-test-trust) and never committed.
set(QM_UPDATE_TEST_TRUST ${CMAKE_BINARY_DIR}/update-test-trust)
execute_process(
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/../scripts/make-update-test-trust ${QM_UPDATE_TEST_TRUST}
  RESULT_VARIABLE trust_status)
if(NOT trust_status EQUAL 0)
  message(FATAL_ERROR "scripts/make-update-test-trust failed (minisign and openssl are needed)")
endif()
file(READ ${QM_UPDATE_TEST_TRUST}/signing.pub.b64 QM_UPDATE_TEST_PUBKEY)
string(STRIP "${QM_UPDATE_TEST_PUBKEY}" QM_UPDATE_TEST_PUBKEY)

# Two small sources differ from the program's (its manifest and the HTTP client's authorities);
# everything else is the program's own objects. The linker takes each of the two from here and so
# never pulls the program's versions out of the core, Linux and composition libraries.
add_executable(quillmarch_updatetest $<TARGET_OBJECTS:qm_program> tests/update_build/manifest.cpp
                                     tests/update_build/http_trust.cpp)
target_compile_definitions(quillmarch_updatetest PRIVATE QM_UPDATER_PUBKEY="${QM_UPDATE_TEST_PUBKEY}"
                                                         QM_TEST_AUTHORITIES="${QM_UPDATE_TEST_TRUST}/ca.pem")
target_link_libraries(quillmarch_updatetest PRIVATE qm_web_assets qm_app)
