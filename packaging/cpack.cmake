# SPDX-License-Identifier: MIT
# The Debian package: `cpack -G DEB` in a build folder configured with CMAKE_BUILD_TYPE=Release
# makes metrilo_<version>_amd64.deb, its dependencies worked out by dpkg-shlibdeps (dpkg-dev).
set(CPACK_PACKAGE_NAME "metrilo")
set(CPACK_PACKAGE_VENDOR "Brellix")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tempo calculator for samples, loops and songs")
set(CPACK_PACKAGE_DESCRIPTION "\
Metrilo answers the everyday tempo questions of musicians and sound
engineers: the tempo of a sample of a given length and its length at a
tempo, time stretch in percent, song and note lengths, a beat counter for
a tapped tempo and a metronome. It also reads the duration of a wave file.")
set(CPACK_PACKAGE_CONTACT "Brellix <${METRILO_MAIL_ADDRESS}>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://${METRILO_WEB_ADDRESS}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME "metrilo")
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brellix <${METRILO_MAIL_ADDRESS}>")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The update library and the audio module lie in the private /usr/lib/metrilo, outside the
# linker's search path, so the program never needs ldconfig. CPack still adds an ldconfig call to
# postinst and postrm for any shared object in /usr/lib or one folder below it: harmless, but the
# postrm keeps a removed package in dpkg's "rc" state until it is purged (scripts/package.sh
# --install-test checks that the purge leaves nothing behind).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The window's own faces ("MS Sans Serif", Arial's metric twin); without them Qt substitutes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, fonts-liberation")

include(CPack)
