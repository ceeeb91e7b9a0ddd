# Runs `cmake --install` into a new folder under TMPDIR (the test run's throwaway folder) and
# checks the installed programs, desktop entry, icon and metainfo. The desktop entry and the
# metainfo are validated with desktop-file-validate and appstreamcli where those tools are present.
#   cmake -DBUILD_DIR=<build folder> -DAPP_ID=<application id> -DVERSION=<version> -P check_install.cmake

if(NOT BUILD_DIR OR NOT APP_ID OR NOT VERSION)
  message(FATAL_ERROR "check_install.cmake needs -DBUILD_DIR, -DAPP_ID and -DVERSION")
endif()
set(temp "$ENV{TMPDIR}")
if(NOT temp)
  set(temp "/tmp")
endif()
string(RANDOM LENGTH 8 ALPHABET "abcdefghijklmnopqrstuvwxyz0123456789" suffix)
set(prefix "${temp}/glimra-install-${suffix}")
if(EXISTS "${prefix}")
  message(FATAL_ERROR "the install prefix ${prefix} exists already")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" --strip
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

set(desktop "${prefix}/share/applications/${APP_ID}.desktop")
set(metainfo "${prefix}/share/metainfo/${APP_ID}.metainfo.xml")
set(icon "${prefix}/share/icons/hicolor/scalable/apps/${APP_ID}.svg")
foreach(file "${prefix}/bin/glimra" "${prefix}/bin/glimra-virtual-camera" "${desktop}" "${metainfo}" "${icon}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
foreach(program glimra glimra-virtual-camera)
  execute_process(COMMAND test -x "${prefix}/bin/${program}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "installed but not executable: ${prefix}/bin/${program}")
  endif()
endforeach()

# The entry starts an installed program and names the installed icon, in the categories a
# desktop files a recorder under.
file(STRINGS "${desktop}" entry)
foreach(line "Exec=glimra" "Icon=${APP_ID}" "Categories=AudioVideo;Video;Recorder;" "Type=Application")
  list(FIND entry "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${desktop} lacks the line \"${line}\"")
  endif()
endforeach()

# The metainfo names this build's version and launches the installed desktop entry.
file(READ "${metainfo}" meta)
foreach(text "<id>${APP_ID}</id>" "<release version=\"${VERSION}\"" "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>")
  string(FIND "${meta}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${metainfo} lacks ${text}")
  endif()
endforeach()
if(meta MATCHES "@[A-Z_]+@")
  message(FATAL_ERROR "${metainfo} holds an unreplaced placeholder")
endif()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} "${desktop}" RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate ${desktop}:\n${output}")
  endif()
else()
  message(STATUS "desktop-file-validate not found; the desktop entry is not validated")
endif()
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net "${metainfo}" RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate ${metainfo}:\n${output}")
  endif()
else()
  message(STATUS "appstreamcli not found; the metainfo is not validated")
endif()
message(STATUS "installed and checked under ${prefix}")
