# Cross-builds for the device's processor, 32-bit ARM (Debian's armhf), and
# runs what the build runs (tests, their discovery, the programs they start)
# under qemu-user. "-L /" takes the armhf loader and libraries from Debian's
# multiarch folders, where the cross toolchain's own prefix would not do:
# there any program that starts a thread crashes under the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm;-L;/)
