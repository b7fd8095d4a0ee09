# The Windows installer, quelt-<version>-win64.msi, beside the zip: run by
# cpack after it made the zip (CPACK_POST_BUILD_SCRIPTS), so that the MSI
# installs the very quelt.exe and quelt.txt the zip holds.
#
# wixl builds the package from packaging/quelt.wxs.  wixl 0.101 cannot write
# the Environment table, so msibuild then adds
#   - the row that appends the install folder to the system PATH
#     (=: set on install, -: removed on uninstall, *: the system's, not the
#     user's; [~]; puts the old value first), owned by the component of
#     quelt.exe;
#   - WriteEnvironmentStrings and RemoveEnvironmentStrings, at the places
#     of Windows Installer's standard sequence, and beside them
#     RemoveFolders and CreateFolders, which wixl leaves out too: the
#     install folder goes with the last file;
#   - an inclusive upper bound in the row that finds the installed quelt
#     to remove, so that a rebuild of the same version replaces it too
#     (wixl's MajorUpgrade only takes older versions).
#
# CPackConfig.cmake gives CPACK_QUELT_VERSION (project()'s), CPACK_QUELT_WIXL,
# CPACK_QUELT_MSIBUILD, CPACK_QUELT_WXS and CPACK_QUELT_SOURCE_DIR
# (CMakeLists.txt).

set(msi ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi)
# A failed build leaves no MSI of an older build beside the new zip.
file(REMOVE ${msi})

set(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
set(work ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/${CPACK_SYSTEM_NAME}/MSI)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

foreach(file quelt.exe quelt.txt)
  if(NOT EXISTS ${staged}/${file})
    message(FATAL_ERROR "msi.cmake: ${file} is not among the packaged files")
  endif()
  file(COPY ${staged}/${file} DESTINATION ${work})
endforeach()
# CR LF line ends, for Notepad.
foreach(file README.md NEWS.md)
  file(READ ${CPACK_QUELT_SOURCE_DIR}/${file} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${work}/${file} "${text}")
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${work}
                  RESULT_VARIABLE failed)
  if(failed)
    list(GET ARGN 0 tool)
    get_filename_component(tool ${tool} NAME)
    message(FATAL_ERROR "msi.cmake: ${tool} failed (${failed})")
  endif()
endfunction()

# wixl takes the sources by their names in the working directory.
run(${CPACK_QUELT_WIXL} --arch x64 -D Version=${CPACK_QUELT_VERSION}
    -o quelt.msi ${CPACK_QUELT_WXS})

file(WRITE ${work}/Environment.idt
  "Environment\tName\tValue\tComponent_\r\n"
  "s72\tl255\tL255\ts72\r\n"
  "Environment\tEnvironment\r\n"
  "PATH\t=-*PATH\t[~];[INSTALLDIR]\tProgram\r\n")
# The row of the Upgrade table that finds what to remove, again with the
# version itself included (0x200) beside the migration of features (1):
# the bounds belong to the table's key, which no UPDATE may change.
file(STRINGS ${CPACK_QUELT_WXS} upgrade_code REGEX "UpgradeCode=")
string(REGEX MATCH "UpgradeCode=\"([-0-9A-F]+)\"" upgrade_code "${upgrade_code}")
if(NOT upgrade_code)
  message(FATAL_ERROR "msi.cmake: no UpgradeCode in ${CPACK_QUELT_WXS}")
endif()
set(upgrade_code "{${CMAKE_MATCH_1}}")
run(${CPACK_QUELT_MSIBUILD} quelt.msi -i Environment.idt
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveFolders', 3600)"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('CreateFolders', 3700)"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
    -q "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'"
    -q "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES ('${upgrade_code}', '${CPACK_QUELT_VERSION}', 513, 'WIX_UPGRADE_DETECTED')")

file(RENAME ${work}/quelt.msi ${msi})
message("CPack: - package: ${msi} generated.")
