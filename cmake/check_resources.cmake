# Reads quelt.exe's resources back with windres and checks them: the
# version information carries the project's version, the manifest declares
# long paths, and no debug section is left in a Release build.
#
#   cmake -DEXE=quelt.exe -DVERSION=1.2.3 -DWINDRES=... -DOBJDUMP=...
#         -DSTRIPPED=ON -P check_resources.cmake

execute_process(COMMAND ${WINDRES} -i ${EXE} -O rc
                OUTPUT_VARIABLE resources RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "windres could not read the resources of ${EXE}")
endif()

string(REPLACE "." ", " quad "${VERSION}")
set(expected
  "FILEVERSION ${quad}, 0"
  "PRODUCTVERSION ${quad}, 0"
  "VALUE \"FileVersion\", \"${VERSION}\""
  "VALUE \"ProductVersion\", \"${VERSION}\""
  "VALUE \"ProductName\", \"quelt\""
  "RT_MANIFEST"
  "<longPathAware xmlns=\"\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\"\">true</longPathAware>"
  "<supportedOS Id=\"\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"\"/>")
foreach(text IN LISTS expected)
  string(FIND "${resources}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${EXE} lacks: ${text}\nits resources:\n${resources}")
  endif()
endforeach()

if(STRIPPED)
  execute_process(COMMAND ${OBJDUMP} -h ${EXE} OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.debug")
    message(FATAL_ERROR "${EXE} keeps debug sections:\n${sections}")
  endif()
endif()
message(STATUS "${EXE}: version ${VERSION}, manifest with long paths")
