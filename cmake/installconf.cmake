# Install-time part of the install rules: the configuration files and the
# link that lets zgate find its configuration. Runs inside "cmake --install"
# (and CPack) with CMAKE_INSTALL_PREFIX, DESTDIR and tarn_samples set.

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(tarn_confdir /etc)
else()
  set(tarn_confdir ${CMAKE_INSTALL_PREFIX}/etc)
endif()

# tarn_conffile(<sample> <directory> <name>): installs the sample as
# <directory>/<name> (mode 0644) unless a different file is there already;
# then the sample goes beside it as <name>.dist and the file stays.
function(tarn_conffile sample dir name)
  set(target "$ENV{DESTDIR}${dir}/${name}")
  if(EXISTS "${target}" OR IS_SYMLINK "${target}")
    file(SHA256 "${sample}" new)
    set(old "")
    if(EXISTS "${target}" AND NOT IS_DIRECTORY "${target}")
      file(SHA256 "${target}" old)
    endif()
    if(old STREQUAL new)
      message(STATUS "Up-to-date: ${target}")
      return()
    endif()
    message(STATUS "Kept (changed by the administrator): ${target}; new sample: ${target}.dist")
    file(REMOVE "${target}.dist")
    set(name "${name}.dist")
  else()
    message(STATUS "Installing: ${target}")
  endif()
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${dir}")
  file(COPY_FILE "${sample}" "$ENV{DESTDIR}${dir}/${name}")
  file(CHMOD "$ENV{DESTDIR}${dir}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

tarn_conffile("${tarn_samples}/zgate.cfg" "${tarn_confdir}/tarn" zgate.cfg)
tarn_conffile("${tarn_samples}/tarn-zgate.cron" "${tarn_confdir}/cron.d" tarn-zgate)
tarn_conffile("${tarn_samples}/tarn-zgate.logrotate" "${tarn_confdir}/logrotate.d" tarn-zgate)

# zgate reads zgate.cfg from its own directory: a relative link there to the
# configuration, which also holds inside an unpacked package tree. A file an
# administrator put in its place stays.
set(tarn_link "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/tarn/zgate.cfg")
file(RELATIVE_PATH tarn_linktarget "${CMAKE_INSTALL_PREFIX}/lib/tarn" "${tarn_confdir}/tarn/zgate.cfg")
if(IS_SYMLINK "${tarn_link}" OR NOT EXISTS "${tarn_link}")
  message(STATUS "Installing: ${tarn_link} -> ${tarn_linktarget}")
  file(REMOVE "${tarn_link}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/tarn")
  file(CREATE_LINK "${tarn_linktarget}" "${tarn_link}" SYMBOLIC)
else()
  message(STATUS "Kept (not a link): ${tarn_link}")
endif()
