# Files of the system's own folders (/etc, /lib/systemd): a package installs them there (its prefix is
# /usr), any other install under its prefix, so that installing into a folder never writes to the system.
function(install_system_file file folder component)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "RENAME" "")
  get_filename_component(source ${file} ABSOLUTE)
  get_filename_component(name ${file} NAME)
  if(arg_RENAME)
    set(name ${arg_RENAME})
  endif()
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(root \"\")
    else()
      set(root \"\${CMAKE_INSTALL_PREFIX}\")
    endif()
    file(INSTALL DESTINATION \"\${root}/${folder}\" TYPE FILE RENAME \"${name}\" FILES \"${source}\")
  " COMPONENT ${component})
endfunction()
