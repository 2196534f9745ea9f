# Builds the programs to WebAssembly for the web page (web/), with Debian's
# clang-19 and its wasm32 libraries (packages clang-19, lld-19,
# libc++-19-dev-wasm32, libclang-rt-19-dev-wasm32, wasi-libc), and binaryen's
# wasm-opt for the page's own pass over each program:
#   cmake -S . -B build-web -G Ninja --toolchain cmake/wasi.cmake
# The site is then in build-web/site/. clang finds the wasm32 sysroot of
# wasi-libc and libc++ under its own prefix, links with wasm-ld (lld-19) and
# takes the wasm32 builtins of compiler-rt by itself.
set(CMAKE_SYSTEM_NAME WASI)  # cmake/Platform/WASI.cmake
set(CMAKE_SYSTEM_PROCESSOR wasm32)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# No exceptions in the project, and none in the wasm32 libc++: nothing to unwind.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")

# wasm-opt, Python and node come from the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
