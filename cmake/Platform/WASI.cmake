# The system of the web build (cmake/wasi.cmake): WebAssembly modules with the
# WASI system interface, run by the web page. Known to CMake by this file only.
set(WASI 1)
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
