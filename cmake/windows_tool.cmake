# vexa-pack.exe: the same tool for Windows, 64-bit and linked statically, so it needs no
# DLL beyond the system's; and its zip (cpack -G ZIP) with the stub and the tool's text.
if(NOT VEXA_HEADER_LIBS)
  message(FATAL_ERROR "VEXA_HEADER_LIBS: the host's include folder holding CLI/ and nlohmann/")
endif()
# The header-only libraries, and nothing else of the host's headers, in a folder of their own.
set(HEADER_LIBS ${CMAKE_BINARY_DIR}/header-libs)
file(MAKE_DIRECTORY ${HEADER_LIBS})
foreach(library CLI nlohmann)
  file(CREATE_LINK ${VEXA_HEADER_LIBS}/${library} ${HEADER_LIBS}/${library} SYMBOLIC)
endforeach()

add_compile_options(-Wall -Wextra -Wpedantic)
add_compile_definitions(VEXA_RESOURCE_NUMBERS_ONLY)
add_library(vexa_codec STATIC ${CODEC_SOURCES})
target_include_directories(vexa_codec PUBLIC ${CMAKE_SOURCE_DIR})
add_library(vexa_pack_core STATIC ${PACK_CORE_SOURCES}
    pack/platform_win32.cpp
    pack/memory_streams_win32.cpp)
target_link_libraries(vexa_pack_core PUBLIC vexa_codec)
add_executable(vexa-pack ${PACK_CLI_SOURCES})
target_include_directories(vexa-pack SYSTEM PRIVATE ${HEADER_LIBS})
target_compile_definitions(vexa-pack PRIVATE VEXA_VERSION="${PROJECT_VERSION}")
target_link_libraries(vexa-pack PRIVATE vexa_pack_core)
target_link_options(vexa-pack PRIVATE -static -s)

if(BUILD_TESTING)
  # Holds a file open the way another Windows program would, for the tests under wine64.
  add_executable(hold_open tests/windows_tool/hold_open.cpp)
  target_link_options(hold_open PRIVATE -static)
endif()

# The zip a Windows user unpacks: the tool, the stub it builds installers from, and the
# tool's part of the README as a text file with Windows line ends.
file(READ ${CMAKE_SOURCE_DIR}/README.md README)
set(HEADING "\n## vexa-pack\n")
string(FIND "${README}" "${HEADING}" START)
if(START EQUAL -1)
  message(FATAL_ERROR "README.md has no section '## vexa-pack'")
endif()
string(LENGTH "${HEADING}" SKIP)
math(EXPR START "${START} + ${SKIP}")
string(SUBSTRING "${README}" ${START} -1 TOOL_TEXT)
string(FIND "${TOOL_TEXT}" "\n## " END)
string(SUBSTRING "${TOOL_TEXT}" 0 ${END} TOOL_TEXT)
string(REPLACE "\n" "\r\n" TOOL_TEXT "vexa-pack ${PROJECT_VERSION}\n\n${TOOL_TEXT}")
file(WRITE ${CMAKE_BINARY_DIR}/README.txt "${TOOL_TEXT}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md)

install(TARGETS vexa-pack RUNTIME DESTINATION .)
install(FILES ${VEXA_STUB} ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vexa-pack)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_VENDOR "Vexa")
include(CPack)
