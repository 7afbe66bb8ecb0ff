# Runs at install time (included by the install script), when CMAKE_INSTALL_PREFIX is the
# prefix actually installed to. Expects CORVILO_BINDIR, CORVILO_DATADIR, CORVILO_PROGRAM_DIR
# (relative to the prefix, or absolute) and CORVILO_DESKTOP_SOURCES (the packaging folder).

function(corvilo_full_path out relative)
  if(IS_ABSOLUTE "${relative}")
    set(${out} "${relative}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${relative}" PARENT_SCOPE)
  endif()
endfunction()

corvilo_full_path(bin_dir "${CORVILO_BINDIR}")
corvilo_full_path(data_dir "${CORVILO_DATADIR}")
corvilo_full_path(program_dir "${CORVILO_PROGRAM_DIR}")

# A launcher is a relative symbolic link into the program folder: the program runs from
# there, and so finds its data.mdb and ReadMe.txt beside itself.
function(corvilo_install_launcher launcher program)
  set(link "$ENV{DESTDIR}${bin_dir}/${launcher}")
  file(RELATIVE_PATH target "${bin_dir}" "${program_dir}/${program}")
  message(STATUS "Installing: ${link} -> ${target}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${bin_dir}")
  file(REMOVE "${link}")
  file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${link}" PARENT_SCOPE)
endfunction()

# The Exec key takes a quoted argument: inside the quotes ", `, $ and \ are escaped with a
# backslash, the value itself doubles every backslash, and % is doubled as a field code.
function(corvilo_exec_argument out path)
  string(REPLACE "\\" "\\\\" quoted "${path}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(${out} "\"${quoted}\"" PARENT_SCOPE)
endfunction()

function(corvilo_install_desktop_entry entry launcher)
  corvilo_exec_argument(CORVILO_EXEC "${bin_dir}/${launcher}")
  set(file "$ENV{DESTDIR}${data_dir}/applications/${entry}.desktop")
  message(STATUS "Installing: ${file}")
  configure_file("${CORVILO_DESKTOP_SOURCES}/${entry}.desktop" "${file}" @ONLY)
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${file}" PARENT_SCOPE)
endfunction()

corvilo_install_launcher(corvilo Corvilo)
corvilo_install_launcher(corvilo-remove CorviloRemove)
corvilo_install_launcher(corvilo-exchange CorviloExchange)
corvilo_install_desktop_entry(corvilo corvilo)
corvilo_install_desktop_entry(corvilo-remove corvilo-remove)
corvilo_install_desktop_entry(corvilo-exchange corvilo-exchange)
