# SPDX-License-Identifier: MIT
# The Debian package: `cpack -G DEB` in a build folder configured with CMAKE_BUILD_TYPE=Release
# makes metrilo_<version>_amd64.deb, its dependencies worked out by dpkg-shlibdeps (dpkg-dev).
set(CPACK_PACKAGE_NAME "metrilo")
set(CPACK_PACKAGE_VENDOR "Brellix")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BPM calculator with tap tempo, metronome and loop tempo")
set(CPACK_PACKAGE_DESCRIPTION "\
Metrilo is a tempo calculator for musicians, DJs and sound engineers who
work with samples, loops and songs. One small window answers the everyday
tempo questions and recomputes every result as you type:
 * BPM from a sample's length and measures, and the length at any BPM;
 * time stretch: the new length or tempo, and the change in percent;
 * song length from measures and BPM, note lengths in seconds and Hz;
 * tap tempo: tap along with the mouse or Ctrl+T and read the BPM on an
   LED display;
 * a metronome that flashes and clicks at that tempo, sample-exact;
 * loop BPM: the exact tempo and bar count of a WAV, AIFF, FLAC, Ogg,
   Opus or MP3 loop, in the window or from the command line
   (metrilo --analyze, also as JSON for whole sample libraries).
It works from the keyboard alone and with the Orca screen reader.")
set(CPACK_PACKAGE_CONTACT "Brellix <${METRILO_MAIL_ADDRESS}>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://${METRILO_WEB_ADDRESS}")
# Stripped as Debian strips (scripts/package.sh), not by CPack's plain strip.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME "metrilo")
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brellix <${METRILO_MAIL_ADDRESS}>")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The update library and the audio module lie in the private /usr/lib/metrilo, outside the
# linker's search path, and the program opens them there by path, so it never needs ldconfig.
# CPack still writes an ldconfig call into postinst and postrm for any shared object in /usr/lib
# or one folder below it; scripts/package.sh takes both scripts out again.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The window's own faces ("MS Sans Serif", Arial's metric twin); without them Qt substitutes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, fonts-liberation")

include(CPack)
