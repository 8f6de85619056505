# Cross-compiling for 64-bit Windows with the posix-thread mingw-w64 toolchain
# (Debian: g++-mingw-w64-x86-64-posix). The win32-thread variant lacks
# std::thread and std::mutex, so the compilers are named explicitly.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LZPT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LZPT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LZPT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LZPT_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LZPT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Statically linked, the programs and the DLL import only system DLLs (KERNEL32, msvcrt);
# otherwise they need the toolchain's libstdc++, libgcc and libwinpthread DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)

# Built programs and tests run under wine, through a wrapper that prepares a
# private prefix once and keeps wine's server off CTest's pipes.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
