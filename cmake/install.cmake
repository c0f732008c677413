# What `cmake --install` puts where (the Debian package in debian/ installs the same; see
# docs/packaging.md).
include(GNUInstallDirs)

set(QUASTRELL_APP_ID org.quastrell.quastrell)  # the desktop entry's and AppStream's name
set(QUASTRELL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quastrell)
set(QUASTRELL_FULL_DOC_DIR ${CMAKE_INSTALL_FULL_DATADIR}/doc/quastrell)  # named in the manuals
# Debian's package turns this off: its copyright file holds both licences' full texts.
option(QUASTRELL_INSTALL_LICENSES "Install the licences' full texts (LICENSES/) with the docs" ON)

# The version's day is the date of the top entry of debian/changelog, whose version must be
# project()'s: the package, the manual pages and the AppStream release all say the same.
file(STRINGS debian/changelog QUASTRELL_CHANGELOG_TOP LIMIT_COUNT 1)
file(STRINGS debian/changelog QUASTRELL_CHANGELOG_TRAILER REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX MATCH "^quastrell \\(([^)]+)\\)" _ "${QUASTRELL_CHANGELOG_TOP}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog's top entry is '${CMAKE_MATCH_1}', project() says "
    "${PROJECT_VERSION}: give both the same version")
endif()
string(REGEX REPLACE "^ -- .*>  " "" QUASTRELL_CHANGELOG_DATE "${QUASTRELL_CHANGELOG_TRAILER}")
execute_process(COMMAND date -u -d "${QUASTRELL_CHANGELOG_DATE}" +%Y-%m-%d
  OUTPUT_VARIABLE QUASTRELL_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE QUASTRELL_DATE_STATUS)
if(NOT QUASTRELL_DATE_STATUS EQUAL 0 OR NOT QUASTRELL_RELEASE_DATE MATCHES "^[0-9-]+$")
  message(FATAL_ERROR "no date in debian/changelog's trailer: '${QUASTRELL_CHANGELOG_TRAILER}'")
endif()

install(TARGETS quastrell quastrell-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES data/${QUASTRELL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${QUASTRELL_ICON_SIZES})
  install(FILES ${ICON_DIR}/hicolor/${size}x${size}/apps/quastrell.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

configure_file(data/${QUASTRELL_APP_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/data/${QUASTRELL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/${QUASTRELL_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages are installed compressed, as Debian has them; gzip -n keeps no name or time,
# so the same sources give the same bytes.
find_program(GZIP gzip REQUIRED)
set(COMPRESSED)
foreach(page quastrell quastrell-run)
  set(man ${CMAKE_BINARY_DIR}/data/man/${page}.6)
  configure_file(data/man/${page}.6.in ${man} @ONLY)
  add_custom_command(OUTPUT ${man}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${man} ${man}.tmp
    COMMAND ${GZIP} -9nf ${man}.tmp
    COMMAND ${CMAKE_COMMAND} -E rename ${man}.tmp.gz ${man}.gz
    DEPENDS ${man})
  list(APPEND COMPRESSED ${man}.gz)
  install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${COMPRESSED})

install(FILES README.md data/credits.txt DESTINATION ${QUASTRELL_DOC_DIR})
if(QUASTRELL_INSTALL_LICENSES)
  install(FILES LICENSES/MIT.txt LICENSES/CC-BY-SA-4.0.txt DESTINATION ${QUASTRELL_DOC_DIR})
endif()
