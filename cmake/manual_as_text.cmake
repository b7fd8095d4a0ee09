# Renders the manual page as plain text for Windows: CR LF line ends, for
# Notepad; no word hyphenated across lines; a cmd.exe prompt in the
# examples.
#   cmake -DGROFF=... -DMANUAL=quelt.1 -DTEXT=quelt.txt -P manual_as_text.cmake
file(READ ${MANUAL} manual)
string(REPLACE ".Dl $ " ".Dl C:\\e> " manual "${manual}")
get_filename_component(folder ${TEXT} DIRECTORY)
set(source ${folder}/quelt-windows.1)
# .hy 0 after the macros' own setup, which would turn hyphenation back on.
string(REGEX REPLACE "(\n.Sh NAME)" "\n.nh\n.hy 0\\1" manual "${manual}")
file(WRITE ${source} "${manual}")
execute_process(
  COMMAND ${GROFF} -mdoc -Tascii -rHY=0 -P-c -P-b -P-u -P-o ${source}
  OUTPUT_VARIABLE text
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "groff could not render ${MANUAL}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
