# avatar_host.exe under Wine (the Windows cross build): the exit-code table,
# a PNG round trip, --avatar, raw frames through a pipe and ffmpeg child
# processes, with the drawing QX3DAvatar.dll beside it, and its frames beside
# the Linux build's avatar_host's (QX_LINUX_AVATAR_HOST, when it is there).
# scripts/windows/run_tests.sh provides the Wine prefix and its display;
# CMAKE_CROSSCOMPILING_EMULATOR names Wine.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()
# The stand-in ffmpeg.exe and ffprobe.exe, in a folder of their own that the
# test puts on Wine's PATH.
foreach(tool ffmpeg ffprobe)
  add_executable(fake_${tool} fake_ffmpeg.c)
  set_target_properties(fake_${tool} PROPERTIES OUTPUT_NAME ${tool}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake_ffmpeg)
endforeach()
set(QX_LINUX_AVATAR_HOST "${PROJECT_SOURCE_DIR}/build/bin/avatar_host" CACHE FILEPATH
  "The Linux build's avatar_host, whose frames avatar_host.exe's are compared with (skipped when missing)")
add_test(NAME avatar_host_under_wine
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_host_test.sh
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:avatar_host> ${PROJECT_SOURCE_DIR}
                 ${CMAKE_CURRENT_BINARY_DIR}/fake_ffmpeg ${QX_LINUX_AVATAR_HOST}
                 "$<$<BOOL:${QX_SHARED_CORPUS_DIR}>:${QX_SHARED_CORPUS_DIR}/gltf>")
# The renderer's non-drawing form (QX3D_WITH_GL off) hands frames back.
set(qx_host_test_draws 1)
if(DEFINED QX3D_WITH_GL AND NOT QX3D_WITH_GL)
  set(qx_host_test_draws 0)
endif()
set_tests_properties(avatar_host_under_wine PROPERTIES TIMEOUT 300
  ENVIRONMENT "QX_HOST_TEST_DRAWS=${qx_host_test_draws}")
