# avatar_host.exe under Wine (the Windows cross build): the exit-code table,
# a PNG round trip and raw frames through a pipe, against the non-drawing
# QX3DAvatar.dll beside it. scripts/windows/run_tests.sh provides the Wine
# prefix; CMAKE_CROSSCOMPILING_EMULATOR names Wine.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()
add_test(NAME avatar_host_under_wine
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_host_test.sh
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:avatar_host> ${PROJECT_SOURCE_DIR})
set_tests_properties(avatar_host_under_wine PROPERTIES TIMEOUT 300)
