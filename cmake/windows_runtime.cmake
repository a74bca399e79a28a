# The project's DLLs run beside nothing but system DLLs and each other: the
# C++ runtime, libgcc and winpthread are linked into each of them.
function(qx_link_windows_runtime_statically target)
  if(NOT WIN32)
    return()
  endif()
  target_link_options(${target} PRIVATE
    -static-libgcc -static-libstdc++
    -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic)
endfunction()
