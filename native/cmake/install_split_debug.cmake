# At install time: each installed program's debug info moves to lib/debug/.build-id/XX/REST.debug
# under the prefix (where debuggers look it up by the program's build id), and the program is
# stripped, with a link to that file. QM_PROGRAMS: paths under the prefix; QM_OBJCOPY, QM_READELF.
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
foreach(program ${QM_PROGRAMS})
  set(file "${prefix}/${program}")
  execute_process(COMMAND ${QM_READELF} -S -n "${file}" OUTPUT_VARIABLE facts RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read ${file}")
  endif()
  # Installed again without a change: already split.
  if(NOT facts MATCHES "\\.debug_info")
    continue()
  endif()
  if(NOT facts MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${file} has no build id")
  endif()
  set(debug_dir "${prefix}/lib/debug/.build-id/${CMAKE_MATCH_1}")
  set(debug_file "${debug_dir}/${CMAKE_MATCH_2}.debug")
  file(MAKE_DIRECTORY "${debug_dir}")
  message(STATUS "Debug info: ${debug_file}")
  execute_process(COMMAND ${QM_OBJCOPY} --only-keep-debug --compress-debug-sections "${file}" "${debug_file}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND ${QM_OBJCOPY} --strip-debug --strip-unneeded "--add-gnu-debuglink=${debug_file}" "${file}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
