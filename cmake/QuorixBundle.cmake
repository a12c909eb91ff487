# qx_bundle(<target> NAME <Name> [IDENTIFIER <id>] [INFO_PLIST <file>] [RESOURCES <dir>])
#
# Lays an executable target out as a program bundle in the build tree:
#   <Name>.app/Contents/Info.plist
#   <Name>.app/Contents/MacOS/<executable>
#   <Name>.app/Contents/Resources/...        (a copy of RESOURCES, refreshed on every link)
# INFO_PLIST is configured with @QX_BUNDLE_NAME@, @QX_BUNDLE_IDENTIFIER@ and
# @QX_BUNDLE_EXECUTABLE@; without it a minimal Info.plist is written. The bundle folder is
# returned in QX_BUNDLE_DIR_<target> in the caller's scope.
function(qx_bundle target)
  cmake_parse_arguments(B "" "NAME;IDENTIFIER;INFO_PLIST;RESOURCES" "" ${ARGN})
  if(NOT B_NAME)
    message(FATAL_ERROR "qx_bundle(${target}): NAME is required")
  endif()
  if(NOT B_IDENTIFIER)
    set(B_IDENTIFIER "com.quorix.${B_NAME}")
  endif()
  set(bundle ${CMAKE_CURRENT_BINARY_DIR}/${B_NAME}.app)
  set(contents ${bundle}/Contents)
  get_target_property(executable ${target} OUTPUT_NAME)
  if(NOT executable)
    set(executable ${target})
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${contents}/MacOS)

  set(QX_BUNDLE_NAME ${B_NAME})
  set(QX_BUNDLE_IDENTIFIER ${B_IDENTIFIER})
  set(QX_BUNDLE_EXECUTABLE ${executable})
  if(B_INFO_PLIST)
    configure_file(${B_INFO_PLIST} ${contents}/Info.plist @ONLY)
  else()
    file(WRITE ${contents}/Info.plist
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<plist version=\"1.0\">
<dict>
\t<key>CFBundleExecutable</key>
\t<string>${executable}</string>
\t<key>CFBundleIdentifier</key>
\t<string>${B_IDENTIFIER}</string>
\t<key>CFBundleName</key>
\t<string>${B_NAME}</string>
\t<key>CFBundlePackageType</key>
\t<string>APPL</string>
</dict>
</plist>
")
  endif()
  file(MAKE_DIRECTORY ${contents}/Resources)
  if(B_RESOURCES)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${B_RESOURCES} ${contents}/Resources
      VERBATIM)
  endif()
  set(QX_BUNDLE_DIR_${target} ${bundle} PARENT_SCOPE)
endfunction()
