# Cross build for 64-bit ARM Linux (a Raspberry Pi, say) with Debian's cross toolchain
# (g++-aarch64-linux-gnu); the programs and tests run here under qemu-user (qemu-aarch64 from
# package qemu-user), without binfmt_misc. They load the arm64 C and C++ run-times installed
# beside this machine's (libstdc++6:arm64, from scripts/install-deps): under qemu 7.2 a program
# loaded with the cross toolchain's own copy (-L /usr/aarch64-linux-gnu) hangs in its first
# thread start.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The cross toolchain's own folder, and / for Debian's multiarch arm64 libraries
# (libcivetweb-dev:arm64, in /usr/lib/aarch64-linux-gnu). Debian keeps each architecture's
# libraries in a folder of its own, and below / CMake looks in this architecture's (from the
# compiler), never in the build machine's /usr/lib/x86_64-linux-gnu.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
