# The Debian packages, made with `cpack` in the build folder:
#   vellumex_VERSION_ARCH.deb             the reader and vlxbook (/usr/bin); its
#                                         dependencies are found by dpkg-shlibdeps,
#                                         so `apt install ./vellumex_*.deb` brings
#                                         the libraries every thin book needs
#   vellumex-standalone_VERSION_ARCH.deb  the launcher and the runtime that
#                                         `vlxbook build --standalone` puts into books
# Both pass lintian (tests/packaging/lintian.sh): the Debian files of each
# (copyright, changelog, man pages, AppStream metainfo) come from packaging/.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellumex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vellumex")
set(CPACK_PACKAGE_CONTACT "Vellumex Book <vellumex-book@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vellumex-book.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Owned by root whatever the build's user.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_COMPONENTS_ALL reader)
set(CPACK_DEBIAN_READER_PACKAGE_NAME vellumex)
# One string: a list would join its lines with ";".
set(CPACK_COMPONENT_READER_DESCRIPTION "\
one-book readers in a single file, and the tool that builds them
A Vellumex book is one executable: the reader vellumex-book with the book's
pages, pictures, settings and attachments appended. This package holds the
reader, which every thin book needs installed, and vlxbook, the authors' tool
that builds books and takes them apart.")
# The greeting's sound module, which the reader carries inside and opens
# itself, needs Qt Multimedia: dpkg-shlibdeps cannot see it there.
set(CPACK_DEBIAN_READER_PACKAGE_DEPENDS "libqt6multimedia6 (>= ${Qt6Multimedia_VERSION})")
# Loaded at run time, not linked: what plays the MP3 greeting (the pipeline,
# the decoder, a sound output), the fonts of the pages and the Wayland
# platform (without it the book opens through XWayland). xdg-utils, which
# finds the attachments' programs, comes with every desktop; as a
# recommendation it would bring a terminal emulator and Perl along.
set(CPACK_DEBIAN_READER_PACKAGE_RECOMMENDS
  "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-pulseaudio | gstreamer1.0-alsa, fonts-dejavu-core | fonts-liberation, qt6-wayland")
set(CPACK_DEBIAN_READER_PACKAGE_SUGGESTS "xdg-utils")

# Debian's files of each package, gzipped as Debian keeps them (-n: no name
# or time inside, so a build gives the same bytes).
find_program(VLX_GZIP gzip REQUIRED)
set(_vlx_pkg ${CMAKE_BINARY_DIR}/packaging)
set(_vlx_gz)
foreach(_f changelog man/vlxbook.1 man/vellumex-book.1)
  get_filename_component(_name ${_f} NAME)
  add_custom_command(OUTPUT ${_vlx_pkg}/${_name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_vlx_pkg}
    COMMAND ${VLX_GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/${_f} > ${_vlx_pkg}/${_name}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${_f}
    VERBATIM)
  list(APPEND _vlx_gz ${_vlx_pkg}/${_name}.gz)
endforeach()
add_custom_target(vlx_packaging_files ALL DEPENDS ${_vlx_gz})

install(FILES packaging/copyright ${_vlx_pkg}/changelog.gz DESTINATION share/doc/vellumex COMPONENT reader)
install(FILES ${_vlx_pkg}/vlxbook.1.gz ${_vlx_pkg}/vellumex-book.1.gz DESTINATION share/man/man1 COMPONENT reader)
install(FILES packaging/org.example.vellumex.metainfo.xml DESTINATION share/metainfo COMPONENT reader)
install(FILES desktop/icons/vellumex.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT reader)

if(TARGET runtime)
  list(APPEND CPACK_COMPONENTS_ALL standalone)
  set(CPACK_DEBIAN_STANDALONE_PACKAGE_NAME vellumex-standalone)
  set(CPACK_DEBIAN_STANDALONE_PACKAGE_DEPENDS "vellumex (= ${PROJECT_VERSION})")
  set(CPACK_COMPONENT_STANDALONE_DESCRIPTION "\
what standalone Vellumex books carry
The launcher and the runtime (the reader with Qt, the web engine and the
other libraries it needs) that vlxbook build --standalone puts into a book,
so that the book opens on a Linux desktop that has none of them installed.")
  install(FILES packaging/copyright ${_vlx_pkg}/changelog.gz
          DESTINATION share/doc/vellumex-standalone COMPONENT standalone)
  install(FILES packaging/vellumex-standalone.lintian-overrides
          DESTINATION share/lintian/overrides RENAME vellumex-standalone COMPONENT standalone)
endif()
include(CPack)
