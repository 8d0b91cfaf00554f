# Cross-builds for the device's processor, 32-bit ARM (Debian's armhf), and
# runs what the build runs (tests, their discovery, the programs they start)
# under qemu-user.
#
# The compiler is clang for the armhf target (Debian's clang builds for
# ARMv7-A, VFPv3-D16, hard float, as Debian's armhf port), with Debian's armhf
# binutils and the armhf libraries through multiarch: Debian's GCC cross
# compiler conflicts with g++-multilib, which the -m32 build needs.
#
# "-L /" takes the armhf loader and libraries from the multiarch folders, where
# a cross toolchain's own prefix would not do: there any program that starts a
# thread crashes under the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET arm-linux-gnueabihf)
set(CMAKE_CXX_COMPILER_TARGET arm-linux-gnueabihf)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm;-L;/)
