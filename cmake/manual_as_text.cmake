# Renders the manual page as plain text with CR LF line ends, for Windows:
#   cmake -DGROFF=... -DMANUAL=quelt.1 -DTEXT=quelt.txt -P manual_as_text.cmake
execute_process(
  COMMAND ${GROFF} -mdoc -Tascii -P-c -P-b -P-u -P-o ${MANUAL}
  OUTPUT_VARIABLE text
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "groff could not render ${MANUAL}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
