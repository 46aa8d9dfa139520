# Cross-build for 32-bit Windows with mingw-w64 (the installer).
set(MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
