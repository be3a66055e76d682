# Run by `cmake --install`, when CMAKE_INSTALL_PREFIX is the prefix installed to, however it was given.
# DESTDIR only stages the files: file(INSTALL) puts them under it, and no path written into them names it.

# A GNUInstallDirs folder as installed: relative ones lie in the prefix.
function(speckmoor_installed out dir)
  if(IS_ABSOLUTE "${dir}")
    set(path "${dir}")
  else()
    set(path "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  cmake_path(NORMAL_PATH path)
  string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

speckmoor_installed(bindir "${speckmoor_bindir}")
speckmoor_installed(program "${speckmoor_libdir}/speckmoor/bin/speckmoor")
speckmoor_installed(applications "${speckmoor_datadir}/applications")

# The command: a link relative to bin/, so that it holds however deep the library folder lies and
# wherever the staged tree is unpacked. The program finds its bundle from its own real path.
file(RELATIVE_PATH target "${bindir}" "${program}")
file(MAKE_DIRECTORY "${speckmoor_staging}")
file(CREATE_LINK "${target}" "${speckmoor_staging}/speckmoor" SYMBOLIC)
file(INSTALL "${speckmoor_staging}/speckmoor" DESTINATION "${bindir}")

# The launcher's Exec: a path holding a space or another reserved character is quoted, as the desktop
# entry format asks; the backslashes of the quoting are escaped once more as the file's strings are.
set(SPECKMOOR_INSTALLED_EXECUTABLE "${program}")
if(program MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${program}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  set(SPECKMOOR_INSTALLED_EXECUTABLE "\"${quoted}\"")
endif()
string(REPLACE "%" "%%" SPECKMOOR_INSTALLED_EXECUTABLE "${SPECKMOOR_INSTALLED_EXECUTABLE}")
configure_file("${speckmoor_desktop_template}" "${speckmoor_staging}/speckmoor.desktop" @ONLY)
file(INSTALL "${speckmoor_staging}/speckmoor.desktop" DESTINATION "${applications}")
