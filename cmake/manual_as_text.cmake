# Renders the manual page as plain text for Windows: CR LF line ends, for
# Notepad; no word hyphenated across lines; a cmd.exe prompt in the
# examples.
#   cmake -DGROFF=... -DMANUAL=quelt.1 -DTEXT=quelt.txt -P manual_as_text.cmake
file(READ ${MANUAL} manual)
string(REPLACE ".Dl $ " ".Dl C:\\e> " manual "${manual}")
get_filename_component(folder ${TEXT} DIRECTORY)
set(source ${folder}/quelt-windows.1)
# The mdoc macros of groff hyphenate as this register says; 0 is never.
set(manual ".nr doc-hyphen-flags 0\n${manual}")
file(WRITE ${source} "${manual}")
execute_process(
  COMMAND ${GROFF} -mdoc -Tascii -P-c -P-b -P-u -P-o ${source}
  OUTPUT_VARIABLE text
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "groff could not render ${MANUAL}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
