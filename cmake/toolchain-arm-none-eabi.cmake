# The panel's Cortex-M3 (no FPU) with Debian's gcc-arm-none-eabi and
# newlib-nano. Selected by the "target" preset.

set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)

# Nothing can run a test executable while CMake probes the compiler.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(KEYVANE_TARGET ON CACHE BOOL "Build the image for the panel instead of the simulator")

# Each function and object in a section of its own, so that the linker
# drops whatever the image never reaches.
set(_kv_cpu "-mcpu=cortex-m3 -mthumb")
set(_kv_common "${_kv_cpu} -Os -ffunction-sections -fdata-sections")
# Every object leaves its functions' frame sizes and calls (.su and .ci
# files beside it) for scripts/stack_depth, which CI runs on the image.
string(APPEND _kv_common " -fstack-usage -fcallgraph-info=su")
set(CMAKE_C_FLAGS_INIT "${_kv_common}")
set(CMAKE_ASM_FLAGS_INIT "${_kv_cpu}")
# No exceptions, no RTTI, and no guards around local statics (there is one
# thread and the guards would pull in the runtime's locking).
set(CMAKE_CXX_FLAGS_INIT "${_kv_common} -fno-exceptions -fno-rtti -fno-threadsafe-statics")

# newlib-nano for the few C library routines the image uses (memcpy and
# friends); the system-call stubs of libnosys stand in for an OS that is not
# there. The image brings its own start-up (platform/target/startup.cpp), so
# none of the C runtime's start files is linked.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "${_kv_cpu} --specs=nano.specs --specs=nosys.specs -nostartfiles -Wl,--gc-sections")

# Libraries and headers come from the toolchain only, programs from the
# host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
