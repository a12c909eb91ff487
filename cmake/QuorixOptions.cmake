# Warnings and sanitizers shared by every target of the project.
add_library(qx_options INTERFACE)
target_compile_options(qx_options INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough
  -Wno-missing-field-initializers)
# GCC's flow analysis reports variant and optional members as "maybe uninitialized" once
# sanitizer instrumentation is on; those reports are false positives.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT QX_SANITIZE STREQUAL "")
  target_compile_options(qx_options INTERFACE -Wno-maybe-uninitialized)
endif()
# GCC 12 misreads optimised std::string concatenation ("text" + string) in libstdc++'s own
# headers as an overlapping memcpy (-Wrestrict); fixed in GCC 13.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(qx_options INTERFACE -Wno-restrict)
endif()
if(QX_WERROR)
  target_compile_options(qx_options INTERFACE -Werror)
endif()

if(QX_BUILD_FUZZERS)
  # Every library gets coverage instrumentation for libFuzzer plus ASan and UBSan (every
  # finding fatal, so the fuzzer keeps it); the fuzz targets themselves link the fuzzer runtime.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QX_BUILD_FUZZERS needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(QX_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT QX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QX_SANITIZE must be '', 'address' or 'thread'")
endif()
