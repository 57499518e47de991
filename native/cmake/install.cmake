# `make install` (cmake --install, with DESTDIR for a packager). Under the prefix:
#   lib/quillmarch/                 the program and the relay, beside the Qt runtime they run on
#                                   (its lib, libexec, plugins, resources, translations, licenses)
#   bin/quillmarch                  a link to the program
#   share/applications, share/icons/hicolor, share/metainfo   what the desktop shows of it
#   share/doc/quillmarch/           the licence and the third-party notices
#   lib/debug/.build-id/            the programs' debug info, split off the installed programs
set(QM_INSTALL_DIR lib/quillmarch)
set(QM_APP_ID app.quillmarch.desktop)

# The icon, drawn by the program's own code, in the sizes desktops use.
add_executable(qm_write_icons tools/write_icons.cpp src/os/linux/app_icon.cpp)
target_include_directories(qm_write_icons PRIVATE src)
target_link_libraries(qm_write_icons PRIVATE Qt6::Gui)
set(QM_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(QM_ICON_ROOT ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor)
set(QM_ICON_FILES)
foreach(size ${QM_ICON_SIZES})
  list(APPEND QM_ICON_FILES ${QM_ICON_ROOT}/${size}x${size}/apps/${QM_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${QM_ICON_FILES}
  COMMAND qm_write_icons ${QM_ICON_ROOT} ${QM_APP_ID} ${QM_ICON_SIZES}
  DEPENDS qm_write_icons
  COMMENT "Drawing the icon theme's files"
  VERBATIM)
add_custom_target(qm_icons ALL DEPENDS ${QM_ICON_FILES})

# The release date the metainfo gives: the commit's, else the build's (SOURCE_DATE_EPOCH honoured).
execute_process(COMMAND git -C ${CMAKE_CURRENT_SOURCE_DIR} log -1 --format=%cs
  OUTPUT_VARIABLE QM_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT QM_RELEASE_DATE)
  string(TIMESTAMP QM_RELEASE_DATE "%Y-%m-%d" UTC)
endif()
configure_file(data/${QM_APP_ID}.metainfo.xml.in ${CMAKE_CURRENT_BINARY_DIR}/${QM_APP_ID}.metainfo.xml @ONLY)

# The programs run on the runtime beside them.
if(NOT QM_SYSTEM_WEBENGINE)
  set_target_properties(quillmarch PROPERTIES INSTALL_RPATH "\$ORIGIN/lib")
endif()
install(TARGETS quillmarch quillmarch-hook RUNTIME DESTINATION ${QM_INSTALL_DIR})
if(NOT QM_SYSTEM_WEBENGINE)
  install(DIRECTORY ${QM_QT_RUNTIME}/ DESTINATION ${QM_INSTALL_DIR} USE_SOURCE_PERMISSIONS
          PATTERN ".pinned" EXCLUDE)
endif()
install(CODE "
  set(QM_OBJCOPY \"${CMAKE_OBJCOPY}\")
  set(QM_READELF \"${CMAKE_READELF}\")
  set(QM_PROGRAMS \"${QM_INSTALL_DIR}/quillmarch;${QM_INSTALL_DIR}/quillmarch-hook\")
  include(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/install_split_debug.cmake\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${QM_INSTALL_DIR}/quillmarch \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/quillmarch\" SYMBOLIC)
  # The menu entry runs the link in the prefix the program is installed to.
  set(QM_LAUNCHER \"\${CMAKE_INSTALL_PREFIX}/bin/quillmarch\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/data/${QM_APP_ID}.desktop.in\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/install/${QM_APP_ID}.desktop\" @ONLY)
")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/install/${QM_APP_ID}.desktop DESTINATION share/applications)
install(DIRECTORY ${QM_ICON_ROOT} DESTINATION share/icons)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${QM_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/../LICENSE ${QM_WEB_DIST}/THIRD-PARTY-NOTICES.txt
        DESTINATION share/doc/quillmarch)
