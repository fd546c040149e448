# The fuzzers: clang for the 32-bit host, so that libFuzzer, ASan and UBSan run natively on the
# same ILP32 layout as the receiver. Everything but the compiler is the host flavour's.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/i686.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET i686-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET i686-linux-gnu)
