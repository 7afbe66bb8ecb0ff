# Runs at install time (included by the install script), when CMAKE_INSTALL_PREFIX is the
# prefix actually installed to. Expects CORVILO_BINDIR, CORVILO_DATADIR, CORVILO_PROGRAM_DIR
# (relative to the prefix, or absolute), CORVILO_DESKTOP_SOURCES (the packaging folder)
# and CORVILO_ENTRY_POINTS (below).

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

# TryExec names the program in the program folder: once the uninstaller has deleted it,
# the menu hides the entry. The value is a plain string, in which only a backslash is
# escaped.
function(corvilo_install_desktop_entry entry launcher program)
  corvilo_exec_argument(CORVILO_EXEC "${bin_dir}/${launcher}")
  string(REPLACE "\\" "\\\\" CORVILO_TRY_EXEC "${program_dir}/${program}")
  set(file "$ENV{DESTDIR}${data_dir}/applications/${entry}.desktop")
  message(STATUS "Installing: ${file}")
  # The mode is set here: configure_file would copy the checkout's, which follows the
  # umask of whoever cloned the tree (0664 under a umask of 002).
  configure_file("${CORVILO_DESKTOP_SOURCES}/${entry}.desktop" "${file}" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${file}" PARENT_SCOPE)
endfunction()

# CORVILO_ENTRY_POINTS: launcher, program and desktop entry of each program, one after
# another, separated by commas.
string(REPLACE "," ";" entry_points "${CORVILO_ENTRY_POINTS}")
list(LENGTH entry_points count)
math(EXPR last "${count} - 1")
foreach(at RANGE 0 ${last} 3)
  math(EXPR program_at "${at} + 1")
  math(EXPR entry_at "${at} + 2")
  list(GET entry_points ${at} launcher)
  list(GET entry_points ${program_at} program)
  list(GET entry_points ${entry_at} entry)
  corvilo_install_launcher(${launcher} ${program})
  corvilo_install_desktop_entry(${entry} ${launcher} ${program})
endforeach()
