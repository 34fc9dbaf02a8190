# Installed layout, for the prefix P (/usr for the Debian package) and the
# configuration directory C (/etc when P is /usr, else P/etc):
#
#   P/lib/tarn/zgate            the gateway; it reads zgate.cfg beside itself
#   P/lib/tarn/zgate.cfg        relative link to C/tarn/zgate.cfg
#   P/sbin/zgate                script that starts P/lib/tarn/zgate
#   P/sbin/profmig, boxidx, boxidx2, tarnadm
#   C/tarn/zgate.cfg            the configuration (sample, to be edited)
#   C/cron.d/tarn-zgate         cron line for the exchange (commented out)
#   C/logrotate.d/tarn-zgate    rotation of the gateway's logs
#   P/lib/systemd/system/zgate-exchange@.service, zgate-exchange@.timer
#   P/share/man/man5/zgate.cfg.5, P/share/man/man8/*.8
#   P/share/doc/tarn/README.md, P/share/doc/tarn/examples/*
#
# Files under C are never overwritten once an administrator has changed
# them: a differing file stays and the new sample is put beside it as
# "<name>.dist" (the package leaves this to dpkg's conffile handling).

set(tarn_samples ${CMAKE_CURRENT_SOURCE_DIR}/samples)

install(TARGETS zgate RUNTIME DESTINATION lib/tarn)
install(TARGETS profmig boxidx boxidx2 tarnadm RUNTIME DESTINATION sbin)
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/dist/zgate.sh DESTINATION sbin RENAME zgate)

install(FILES man/zgate.cfg.5 DESTINATION share/man/man5)
install(FILES man/zgate.8 man/profmig.8 man/boxidx.8 man/boxidx2.8 man/tarnadm.8 DESTINATION share/man/man8)
install(FILES README.md DESTINATION share/doc/tarn)
install(FILES ${tarn_samples}/zgate.cfg ${tarn_samples}/newsgrps ${tarn_samples}/profile ${tarn_samples}/logins
              ${tarn_samples}/tarn-zgate.cron ${tarn_samples}/tarn-zgate.logrotate
        DESTINATION share/doc/tarn/examples)
install(FILES ${tarn_samples}/zgate-exchange@.service ${tarn_samples}/zgate-exchange@.timer
        DESTINATION lib/systemd/system)

# The configuration files, decided at install time (the prefix may be given
# to "cmake --install" or set by CPack).
install(CODE "
  set(tarn_samples \"${tarn_samples}\")
  include(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/installconf.cmake\")
")

# ---- Debian package (cpack -G DEB in the build directory) ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarn)
set(CPACK_PACKAGE_VERSION ${TARN_VERSION})
set(CPACK_PACKAGE_CONTACT "tarn maintainers <tarn@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "tarn maintainers <tarn@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mailbox server tools and ZConnect-UUCP gateway")
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The server side of a German-language mailbox (bulletin-board) system:
zgate converts between ZConnect buffers and UUCP news and mail jobs;
tarnadm is the sysop's administration tool; profmig rewrites user
profiles; boxidx and boxidx2 migrate board indexes.")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# zgate starts gzip (gunzip) and compress; uucp carries the jobs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gzip, ncompress")
find_program(TARN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TARN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # adds libc6, libstdc++6, libssl, zlib1g
else()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libc6, libstdc++6, libssl3, zlib1g")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "uucp")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "logrotate")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Install with DESTDIR into the staging tree, so that the configuration
# lands in /etc and not under the prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Packing (and installing) takes what is built; it does not build everything
# first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles
     "/etc/tarn/zgate.cfg\n/etc/cron.d/tarn-zgate\n/etc/logrotate.d/tarn-zgate\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
