# The Debian package: `cpack -G DEB` in the build folder makes tapora_<version>_<arch>.deb from what
# `cmake --install` puts in place. Its library dependencies come from dpkg-shlibdeps; the Korean
# font is named here, since the window's texts need it and no library pulls it in.
set(CPACK_PACKAGE_NAME tapora)
set(CPACK_PACKAGE_VENDOR "Tapora developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "auto clicker and input-macro tool for X11, in Korean")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tapora developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-nanum, qt6-wayland")
# CPack puts the summary in front as the synopsis line.
set(CPACK_PACKAGE_DESCRIPTION "Tapora clicks the mouse for you: at the cursor or at a picked point every chosen
interval, replaying a recording of mouse buttons and keys with its timing, or
playing a hand-built sequence of clicks and pauses. Global hotkeys start and
stop it while another program has the focus. Its interface is in Korean.")

include(CPack)
