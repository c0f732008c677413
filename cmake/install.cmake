# What `cmake --install` puts where, and the Debian package CPack makes of it
# (./quastrell.sh package; see docs/packaging.md).
include(GNUInstallDirs)

set(QUASTRELL_APP_ID org.quastrell.quastrell)  # the desktop entry's and AppStream's name
set(QUASTRELL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quastrell)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "quastrell developers <maintainers@quastrell.invalid>"
  CACHE STRING "The Debian package's maintainer")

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

# Manual pages and the changelog are installed compressed, as Debian has them; gzip -n keeps
# no name or time, so the same sources give the same bytes.
find_program(GZIP gzip REQUIRED)
set(COMPRESSED)
function(quastrell_gzip source target)
  add_custom_command(OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${target}.tmp
    COMMAND ${GZIP} -9nf ${target}.tmp
    COMMAND ${CMAKE_COMMAND} -E rename ${target}.tmp.gz ${target}
    DEPENDS ${source})
  set(COMPRESSED ${COMPRESSED} ${target} PARENT_SCOPE)
endfunction()

foreach(page quastrell quastrell-run)
  configure_file(data/man/${page}.6.in ${CMAKE_BINARY_DIR}/data/man/${page}.6 @ONLY)
  quastrell_gzip(${CMAKE_BINARY_DIR}/data/man/${page}.6 ${CMAKE_BINARY_DIR}/data/man/${page}.6.gz)
  install(FILES ${CMAKE_BINARY_DIR}/data/man/${page}.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endforeach()

# The changelog Debian wants of every package, one entry for this version.
execute_process(COMMAND date -u -R -d "${QUASTRELL_RELEASE_DATE} 00:00"
  OUTPUT_VARIABLE QUASTRELL_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(data/debian/changelog.in ${CMAKE_BINARY_DIR}/data/changelog @ONLY)
quastrell_gzip(${CMAKE_BINARY_DIR}/data/changelog ${CMAKE_BINARY_DIR}/data/changelog.gz)
add_custom_target(compressed_docs ALL DEPENDS ${COMPRESSED})

install(FILES README.md data/font-licence.txt data/debian/copyright
  ${CMAKE_BINARY_DIR}/data/changelog.gz
  DESTINATION ${QUASTRELL_DOC_DIR})

# The Debian package: ./quastrell.sh package, or cpack -G DEB in a Release tree configured
# with -DCMAKE_INSTALL_PREFIX=/usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quastrell)
set(CPACK_PACKAGE_VENDOR "quastrell developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "A single-player arcade space game of the early 1980s, made for a
320x200 screen in four colours, the numeric keypad and the one-voice PC
speaker, in an SDL2 window with its pixels in their true 5:6 shape and the
speaker's real sound. Your fighter sits at the bottom of the playfield; two
enemy ships wander and drop shots, white asteroids fall, the fuel gauge burns
down, and every fourth level is an assault on the enemy base.
.
quastrell-run plays the same game without a display on a virtual clock, from
a script of keys, and writes pictures, sound and traces of the run.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # quastrell_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, found by dpkg-shlibdeps from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
