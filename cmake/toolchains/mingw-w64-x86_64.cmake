# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain
# (g++-mingw-w64-x86-64-posix: the posix thread model, which std::thread and
# std::mutex need).
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
#
# scripts/windows/cross_build.sh does this and also builds the libraries the
# cross build links (JsonCpp, GoogleTest) from Debian's sources.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QX_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${QX_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QX_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_DLLTOOL ${QX_MINGW_TRIPLET}-dlltool CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${QX_MINGW_TRIPLET}-objdump CACHE FILEPATH "")

# Headers and libraries of the target come from the mingw-w64 sysroot and
# from QX_WINDOWS_DEPS_PREFIX (the cross-built JsonCpp and GoogleTest);
# programs are always the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${QX_MINGW_TRIPLET})
set(QX_WINDOWS_DEPS_PREFIX "" CACHE PATH "Prefix of the cross-built JsonCpp and GoogleTest")
if(QX_WINDOWS_DEPS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${QX_WINDOWS_DEPS_PREFIX})
  # pkg-config sees the cross-built .pc files only, never the build machine's.
  set(ENV{PKG_CONFIG_LIBDIR} ${QX_WINDOWS_DEPS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here (the test programs) carry their own C++ runtime, libgcc
# and winpthread, so they run with nothing but system DLLs and the project's
# own beside them. The DLLs choose their runtime linkage themselves.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs (and GoogleTest's test discovery) run under Wine.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(QX_WINE_PROGRAM NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(QX_WINE_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QX_WINE_PROGRAM})
  endif()
endif()
