# The Qt runtime the programs run on. By default the pinned, current one that scripts/bootstrap
# unpacks into build/qt-runtime (Qt 6.12, Qt WebEngine on Chromium 140), while the build uses
# Debian's Qt 6.4 headers: Qt keeps binary compatibility within Qt 6. Each program finds the
# runtime through a run path relative to its own folder, so a copied build folder keeps working and
# no variable is needed. Debian's Qt WebEngine (Chromium 102) has no security support; it is used
# only when asked for with -DQM_SYSTEM_WEBENGINE=ON.
option(QM_SYSTEM_WEBENGINE "Run on the system's Qt WebEngine instead of the pinned runtime in build/qt-runtime" OFF)
set(QM_QT_RUNTIME ${CMAKE_CURRENT_SOURCE_DIR}/../build/qt-runtime CACHE PATH "The pinned Qt runtime's folder")

if(NOT QM_SYSTEM_WEBENGINE)
  if(NOT EXISTS ${QM_QT_RUNTIME}/lib/libQt6WebEngineCore.so.6)
    message(FATAL_ERROR "No Qt runtime in ${QM_QT_RUNTIME}: run scripts/bootstrap, or configure with -DQM_SYSTEM_WEBENGINE=ON to run on the system's Qt WebEngine")
  endif()
  # The old run path tag: it outranks LD_LIBRARY_PATH and also serves the libraries' own
  # dependencies, so no other Qt can slip in beside the runtime's.
  add_link_options(-Wl,--disable-new-dtags)
  # While linking, the system's Qt libraries resolve against each other, not against the runtime's.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch OUTPUT_VARIABLE QM_MULTIARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
  add_link_options(-Wl,-rpath-link,/usr/lib/${QM_MULTIARCH})
endif()

# Programs defined after this call in the calling folder get the run path to the runtime.
macro(qm_use_qt_runtime)
  if(NOT QM_SYSTEM_WEBENGINE)
    file(RELATIVE_PATH qm_runtime_rel ${CMAKE_CURRENT_BINARY_DIR} ${QM_QT_RUNTIME}/lib)
    set(CMAKE_BUILD_RPATH "\$ORIGIN/${qm_runtime_rel}")
  endif()
endmacro()
