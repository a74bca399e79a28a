# Sanitizer and fuzzing builds, applied to every target of the tree.
#
#   -DQX_SANITIZE=address,undefined   AddressSanitizer (leak detection included)
#                                     with UndefinedBehaviorSanitizer
#   -DQX_SANITIZE=thread              ThreadSanitizer
#   -DQX_BUILD_FUZZERS=ON             the libFuzzer targets in fuzz/ (clang only);
#                                     every other target gets fuzzer coverage
#                                     instrumentation so that the entry library
#                                     and the renderer readers guide the fuzzer
#
# Every report is fatal (-fno-sanitize-recover=all): a finding fails the test
# that hit it instead of scrolling past in its output.
#
# The entry library is a shared library linked with -z defs. GCC links its
# sanitizer runtimes as shared libraries, so that holds as it is; clang links
# them statically into programs only, so with clang the shared runtime is
# used throughout (-shared-libsan) and programs find it through their RUNPATH.
# Clang 14's shared ThreadSanitizer runtime crashes before main, so the
# thread build is made with GCC.
set(QX_SANITIZE "" CACHE STRING
    "Sanitizers for every target: empty, address,undefined or thread")
option(QX_BUILD_FUZZERS "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)

set(qx_sanitize_list "${QX_SANITIZE}")
string(REPLACE "," ";" qx_sanitize_list "${qx_sanitize_list}")
if(QX_BUILD_FUZZERS AND NOT qx_sanitize_list)
  # A fuzzer without AddressSanitizer only finds crashes, not bad accesses.
  set(qx_sanitize_list address undefined)
endif()

if(qx_sanitize_list)
  if("thread" IN_LIST qx_sanitize_list AND "address" IN_LIST qx_sanitize_list)
    message(FATAL_ERROR "QX_SANITIZE: thread and address cannot be combined")
  endif()
  if("thread" IN_LIST qx_sanitize_list AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QX_SANITIZE=thread: build with GCC (CC=gcc CXX=g++); clang's shared "
                        "TSan runtime, which the shared entry library needs, does not start")
  endif()
  string(REPLACE ";" "," qx_sanitize_joined "${qx_sanitize_list}")
  set(qx_sanitize_flags
    -fsanitize=${qx_sanitize_joined}
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer
    -g)
  add_compile_options(${qx_sanitize_flags})
  add_link_options(-fsanitize=${qx_sanitize_joined})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_link_options(-shared-libsan)
    execute_process(
      COMMAND ${CMAKE_CXX_COMPILER} --print-runtime-dir
      OUTPUT_VARIABLE qx_sanitizer_runtime_dir
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(qx_sanitizer_runtime_dir)
      add_link_options(-Wl,-rpath,${qx_sanitizer_runtime_dir})
    endif()
  endif()
  # Sanitized code is slower; benchmarks measure nothing useful there. A
  # normal variable, so the cache keeps what was asked for and a later
  # configure without sanitizers builds them again.
  set(QX_BUILD_BENCHMARKS OFF)
  message(STATUS "Sanitizers for every target: ${qx_sanitize_joined}")
endif()

if(QX_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QX_BUILD_FUZZERS needs clang (for example CXX=clang++-14 CC=clang-14)")
  endif()
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
  check_cxx_source_compiles(
    "#include <cstddef>
     #include <cstdint>
     extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, std::size_t) { return 0; }"
    QX_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT QX_HAVE_LIBFUZZER)
    message(FATAL_ERROR "QX_BUILD_FUZZERS: the compiler cannot link -fsanitize=fuzzer "
                        "(on Debian: libclang-rt-14-dev)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
