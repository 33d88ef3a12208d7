# Cross-builds for 64-bit Windows with Debian's clang, on the MinGW-w64 headers and
# libraries that the POSIX-threads g++ uses, and runs the results under Wine. A second
# compiler catches code that only one of them accepts.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FOCUSGATE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${FOCUSGATE_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${FOCUSGATE_MINGW_TRIPLE})
set(CMAKE_RC_COMPILER ${FOCUSGATE_MINGW_TRIPLE}-windres)

# clang finds the MinGW-w64 headers and import libraries by itself, but not the C++
# library of Debian's g++ (under /usr/lib/gcc/, one folder per version and thread model).
# The sysroot keeps the build machine's /usr/include out of the search.
file(GLOB FOCUSGATE_GCC_DIRS LIST_DIRECTORIES true /usr/lib/gcc/${FOCUSGATE_MINGW_TRIPLE}/*-posix)
list(SORT FOCUSGATE_GCC_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET FOCUSGATE_GCC_DIRS 0 FOCUSGATE_GCC_DIR)
if(NOT IS_DIRECTORY "${FOCUSGATE_GCC_DIR}/include/c++")
    message(FATAL_ERROR "no g++-mingw-w64-x86-64-posix C++ library under /usr/lib/gcc/${FOCUSGATE_MINGW_TRIPLE}")
endif()
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
    ${FOCUSGATE_GCC_DIR}/include/c++
    ${FOCUSGATE_GCC_DIR}/include/c++/${FOCUSGATE_MINGW_TRIPLE}
    ${FOCUSGATE_GCC_DIR}/include/c++/backward)
set(CMAKE_C_FLAGS_INIT "--sysroot=/usr/${FOCUSGATE_MINGW_TRIPLE}")
# g++ for this target compares type_info out of line, as its C++ library was built;
# clang must do the same, or both define the comparison and the link fails.
set(CMAKE_CXX_FLAGS_INIT "--sysroot=/usr/${FOCUSGATE_MINGW_TRIPLE} -D__GXX_TYPEINFO_EQUALITY_INLINE=0")
# That C++ library is built on winpthreads; -pthread puts it among the system libraries.
# LLVM's linker: GNU ld warns on every test program that clang's and g++'s copies of
# the standard exception types are padded differently, which is harmless.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${FOCUSGATE_GCC_DIR} -pthread -fuse-ld=lld")
# The same for DLLs (the tests' window probe).
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-L${FOCUSGATE_GCC_DIR} -pthread -fuse-ld=lld")

set(CMAKE_FIND_ROOT_PATH /usr/${FOCUSGATE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# As in the g++ build: every cross-built program runs through Wine.
find_program(WINE_PROGRAM NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
