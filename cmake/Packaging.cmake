# Installation layout and the Debian packages (cpack -G DEB): fablewick (the reader),
# fablewick-server (with its systemd unit and the sample library) and fablewick-story.
include(GNUInstallDirs)

set(deploy ${PROJECT_SOURCE_DIR}/deploy)

# The reader: program, desktop entry, icon.
install(TARGETS fablewick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT reader)
install(FILES ${deploy}/desktop/fablewick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT reader)
install(FILES ${deploy}/desktop/fablewick.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT reader)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/deploy/fablewick.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/deploy
  COMMAND ${RSVG_CONVERT} --width=256 --height=256 --format=png --output=${CMAKE_BINARY_DIR}/deploy/fablewick.png
          ${deploy}/desktop/fablewick.svg
  DEPENDS ${deploy}/desktop/fablewick.svg
  VERBATIM)

# Debian wants each package's copyright and a compressed changelog in its doc folder.
find_program(GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/deploy/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/deploy
  COMMAND sh -c "${GZIP} -9nc '${deploy}/debian/changelog' > '${CMAKE_BINARY_DIR}/deploy/changelog.gz'"
  DEPENDS ${deploy}/debian/changelog
  VERBATIM)
# Manual pages from each program's --help, so they cannot fall behind it.
find_program(HELP2MAN help2man REQUIRED)
set(man_pages)
foreach(pair "fablewick;illustrated interactive-fiction reader;reader"
             "fablewick-server;game server of the Fablewick reader;server"
             "fablewick-story;writer's tool for Fablewick books;tool")
  list(GET pair 0 program)
  list(GET pair 1 summary)
  list(GET pair 2 component)
  set(page ${CMAKE_BINARY_DIR}/deploy/man/${program}.1.gz)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/deploy/man
    COMMAND sh -c "'${HELP2MAN}' -N --no-info --version-string=${PROJECT_VERSION} --name=\"$1\" \"$2\" | ${GZIP} -9n > \"$3\""
            sh "${summary}" $<TARGET_FILE:${program}> ${page}
    DEPENDS ${program}
    VERBATIM)
  list(APPEND man_pages ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endforeach()

add_custom_target(deploy_files ALL DEPENDS ${CMAKE_BINARY_DIR}/deploy/fablewick.png
                                           ${CMAKE_BINARY_DIR}/deploy/changelog.gz ${man_pages})
install(FILES ${CMAKE_BINARY_DIR}/deploy/fablewick.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        COMPONENT reader)

# The game server: program, service unit, its system user, the first-start step, the sample
# library it imports on its first start, the operator's guide and the proxy example.
install(TARGETS fablewick-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(FILES ${deploy}/systemd/fablewick-server.service DESTINATION lib/systemd/system COMPONENT server)
install(FILES ${deploy}/systemd/fablewick-server.sysusers DESTINATION lib/sysusers.d RENAME fablewick-server.conf
        COMPONENT server)
install(PROGRAMS ${deploy}/systemd/first-start DESTINATION lib/fablewick-server COMPONENT server)
install(DIRECTORY ${FW_CONTENT_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/fablewick-server/content COMPONENT server
        PATTERN CMakeFiles EXCLUDE PATTERN "*.cmake" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/gameserver/README.md ${deploy}/nginx/fablewick.conf
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/../fablewick-server COMPONENT server)
# The reader's web app, which the server serves at /, when scripts/web has built it: the package
# step does not build it itself (minutes of emscripten that scripts/test has spent already).
set(FW_WEB_SITE "${PROJECT_SOURCE_DIR}/build-web/site" CACHE PATH "the built web app the server package ships")
if(EXISTS "${FW_WEB_SITE}/index.html")
  install(DIRECTORY ${FW_WEB_SITE}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/fablewick-server/site COMPONENT server)
  install(FILES ${deploy}/debian/server-lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME fablewick-server COMPONENT server)
  message(STATUS "fablewick-server package: with the web app of ${FW_WEB_SITE}")
else()
  message(STATUS "fablewick-server package: without the web app (no ${FW_WEB_SITE}/index.html; scripts/web builds it)")
endif()

# The writer's tool.
install(TARGETS fablewick-story RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)

foreach(pair "reader;fablewick" "server;fablewick-server" "tool;fablewick-story")
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${deploy}/debian/copyright ${CMAKE_BINARY_DIR}/deploy/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fablewick)
set(CPACK_PACKAGE_VENDOR "The Fablewick developers")
set(CPACK_PACKAGE_CONTACT "Fablewick developers <dev@fablewick.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL reader server tool)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://fablewick.example/")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_READER_PACKAGE_NAME fablewick)
set(CPACK_DEBIAN_READER_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_READER_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_COMPONENT_READER_DESCRIPTION
    "illustrated interactive-fiction reader\nFablewick shows a library of illustrated books; the player reads a series\nstep by step, makes the heroine's choices, names and dresses her, and sees\nher stats and relationships change. It talks to a Fablewick game server.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME fablewick-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, debconf (>= 0.5) | debconf-2.0")
# Backups and inspection of the database, a PostgreSQL database, the caching proxy of the guide.
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "sqlite3, postgresql-client, nginx")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    "${CMAKE_BINARY_DIR}/deploy/control/postinst;${CMAKE_BINARY_DIR}/deploy/control/prerm;${CMAKE_BINARY_DIR}/deploy/control/postrm;${CMAKE_BINARY_DIR}/deploy/control/config;${CMAKE_BINARY_DIR}/deploy/control/templates")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "game server of the Fablewick reader\nHTTPS service that keeps the players' accounts, balances, progress and\npurchases, and serves the books and their pictures. SQLite storage; runs\nas its own system user under systemd. Ships a sample library of three books.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME fablewick-story)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION devel)
# `fablewick-story graph` draws with dot.
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "graphviz")
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "writer's tool for Fablewick books\nChecks series documents, evaluates their conditions and effects, and plays\na series offline or against a game server, printing a transcript.")

# Maintainer scripts under the names dpkg wants.
foreach(script postinst prerm postrm config)
  configure_file(${deploy}/debian/server-${script} ${CMAKE_BINARY_DIR}/deploy/control/${script} COPYONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                  WORLD_EXECUTE)
endforeach()
configure_file(${deploy}/debian/server-templates ${CMAKE_BINARY_DIR}/deploy/control/templates COPYONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

include(CPack)
