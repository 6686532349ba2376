# Cross-building the Windows program with Debian's MinGW-w64 toolchain
# (posix thread model, for std::mutex and std::thread).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DORVANE_WINDOWS_DEPS="<wxWidgets prefix>;<other libraries' prefix>" ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVANE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANE_MINGW_TRIPLET}-windres)

# Libraries built for Windows outside the repository (wxWidgets, GoogleTest,
# libjpeg-turbo); also from the environment, for the checks CMake compiles.
if(NOT ORVANE_WINDOWS_DEPS AND DEFINED ENV{ORVANE_WINDOWS_DEPS})
  set(ORVANE_WINDOWS_DEPS "$ENV{ORVANE_WINDOWS_DEPS}")
endif()
set(ENV{ORVANE_WINDOWS_DEPS} "${ORVANE_WINDOWS_DEPS}")

# Headers, libraries and packages only from the Windows side; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ORVANE_MINGW_TRIPLET} ${ORVANE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must not hand out the host's libraries.
set(_orvane_pc_dirs "")
foreach(_prefix IN LISTS ORVANE_WINDOWS_DEPS)
  list(APPEND _orvane_pc_dirs "${_prefix}/lib/pkgconfig")
endforeach()
string(REPLACE ";" ":" _orvane_pc_dirs "${_orvane_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_orvane_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")

# wxWidgets' own wx-config describes the Windows build.
foreach(_prefix IN LISTS ORVANE_WINDOWS_DEPS)
  if(EXISTS "${_prefix}/bin/wx-config")
    set(wxWidgets_CONFIG_EXECUTABLE "${_prefix}/bin/wx-config" CACHE FILEPATH "wx-config of the Windows build")
  endif()
endforeach()
