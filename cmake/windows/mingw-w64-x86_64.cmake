# Cross-compiles for Windows x86-64 with Debian's MinGW-w64 (the POSIX-thread variant: GCC 12's
# win32 variant has no <thread>). TRAZZO_WINDOWS_PREFIX names the folder that
# cmake/windows/build-deps filled with the cross-built dependencies.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TRAZZO_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TRAZZO_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRAZZO_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${TRAZZO_MINGW_HOST}-windres)
set(CMAKE_AR ${TRAZZO_MINGW_HOST}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TRAZZO_MINGW_HOST}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT TRAZZO_WINDOWS_PREFIX AND DEFINED ENV{TRAZZO_WINDOWS_PREFIX})
  set(TRAZZO_WINDOWS_PREFIX $ENV{TRAZZO_WINDOWS_PREFIX})
endif()
if(NOT TRAZZO_WINDOWS_PREFIX)
  message(FATAL_ERROR "TRAZZO_WINDOWS_PREFIX is not set: run cmake/windows/build-deps first")
endif()
set(TRAZZO_WINDOWS_PREFIX ${TRAZZO_WINDOWS_PREFIX} CACHE PATH "Cross-built dependencies")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TRAZZO_WINDOWS_PREFIX)

# Headers and libraries come from the MinGW sysroot and the prefix only; programs from here.
set(CMAKE_FIND_ROOT_PATH /usr/${TRAZZO_MINGW_HOST} ${TRAZZO_WINDOWS_PREFIX})
set(CMAKE_PREFIX_PATH ${TRAZZO_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the prefix's .pc files, never this machine's.
set(ENV{PKG_CONFIG_LIBDIR}
    ${TRAZZO_WINDOWS_PREFIX}/lib/pkgconfig:${TRAZZO_WINDOWS_PREFIX}/share/pkgconfig:/usr/${TRAZZO_MINGW_HOST}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The prefix plays the part /usr plays on Debian: some libraries (imgui, stb, zopfli) are
# named bare and their headers included as <stb/...>.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${TRAZZO_WINDOWS_PREFIX}/include)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${TRAZZO_WINDOWS_PREFIX}/include)

# Test programs and tools run through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# The C and C++ runtimes are linked in, so that no libstdc++-6.dll or libgcc_s_seh-1.dll
# has to travel with the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${TRAZZO_WINDOWS_PREFIX}/lib -static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-L${TRAZZO_WINDOWS_PREFIX}/lib -static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-L${TRAZZO_WINDOWS_PREFIX}/lib -static-libgcc -static-libstdc++ -static")
