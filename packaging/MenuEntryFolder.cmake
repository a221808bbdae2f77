# The program reads MORKEL.INI from its current directory, and a menu entry without Path= starts it in the
# user's home. REGISTRATION_FOLDER names the folder the entry starts it in instead; the configured entry is
# written to the build tree, and without the option it is the entry as written here, with no Path= line.
set(REGISTRATION_FOLDER "" CACHE STRING
    "Absolute folder where the vendor's software writes MORKEL.INI; the menu entry starts the program there")

set(ascii_controls "")
foreach(code RANGE 1 31)
  string(ASCII ${code} control)
  string(APPEND ascii_controls "${control}")
endforeach()
string(ASCII 127 delete)
if(REGISTRATION_FOLDER AND NOT REGISTRATION_FOLDER MATCHES "^/")
  message(FATAL_ERROR "REGISTRATION_FOLDER must be an absolute path, not '${REGISTRATION_FOLDER}'")
endif()
if(REGISTRATION_FOLDER MATCHES "[${ascii_controls}${delete}]")
  message(FATAL_ERROR "REGISTRATION_FOLDER must not hold control characters such as a line break")
endif()

file(READ kundregistrering.desktop menu_entry)
if(REGISTRATION_FOLDER)
  # A desktop entry's string value takes a backslash as the start of an escape.
  string(REPLACE "\\" "\\\\" menu_entry_path "${REGISTRATION_FOLDER}")
  string(APPEND menu_entry "Path=@menu_entry_path@\n")
endif()
file(CONFIGURE OUTPUT kundregistrering.desktop CONTENT "${menu_entry}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS kundregistrering.desktop)
