# The Debian packages, made with `cpack` in the build folder:
#   vellumex_VERSION_ARCH.deb             the reader and vlxbook (/usr/bin); its
#                                         dependencies are found by dpkg-shlibdeps,
#                                         so `apt install ./vellumex_*.deb` brings
#                                         the libraries every thin book needs
#   vellumex-standalone_VERSION_ARCH.deb  the launcher and the runtime that
#                                         `vlxbook build --standalone` puts into books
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
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_COMPONENTS_ALL reader)
set(CPACK_DEBIAN_READER_PACKAGE_NAME vellumex)
set(CPACK_COMPONENT_READER_DESCRIPTION
  "Vellumex Book: one-book readers in a single file\n"
  "A book is one executable: the reader vellumex-book with the book's pages, pictures,\n"
  "settings and attachments appended. This package holds the reader, which every thin\n"
  "book needs installed, and vlxbook, the authors' tool that builds books.")
# Loaded at run time, not linked: what plays the MP3 greeting, what opens
# attachments and addresses in the desktop's programs.
set(CPACK_DEBIAN_READER_PACKAGE_RECOMMENDS
  "gstreamer1.0-plugins-good, gstreamer1.0-pulseaudio | gstreamer1.0-alsa, xdg-utils")

if(TARGET runtime)
  list(APPEND CPACK_COMPONENTS_ALL standalone)
  set(CPACK_DEBIAN_STANDALONE_PACKAGE_NAME vellumex-standalone)
  set(CPACK_DEBIAN_STANDALONE_PACKAGE_DEPENDS "vellumex (= ${PROJECT_VERSION})")
  set(CPACK_COMPONENT_STANDALONE_DESCRIPTION
    "Vellumex Book: what standalone books carry\n"
    "The launcher and the runtime (the reader with Qt, the web engine and the other\n"
    "libraries it needs) that `vlxbook build --standalone` puts into a book, so that the\n"
    "book opens on a Linux desktop that has none of them installed.")
endif()
include(CPack)
