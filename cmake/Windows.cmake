# SPDX-License-Identifier: MIT
# The Windows build (cmake/mingw-w64-x86_64.cmake): the portable core, the
# network time exchange and the Win32 back ends, with their tests run under
# Wine. It has no web host: that is a design on paper (docs/windows.md).

# MinGW takes the stack protector's runtime (libssp) from the link flag.
add_compile_options(-fstack-protector-strong)
add_link_options(-fstack-protector-strong)
# A Windows 10 target, for the declarations the back ends use.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
# The compiler's runtime inside every program: nothing to ship beside it.
add_link_options(-static -static-libgcc -static-libstdc++)

# nlohmann/json is a header-only library of plain C++: its Debian headers
# serve the cross build too, seen through a folder of their own so that no
# other header of the build machine comes in with them.
set(nlohmann_dir ${PROJECT_BINARY_DIR}/cross-headers)
file(MAKE_DIRECTORY ${nlohmann_dir})
file(CREATE_LINK /usr/include/nlohmann ${nlohmann_dir}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${nlohmann_dir})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

find_package(Threads REQUIRED)

add_subdirectory(core)

# The Win32 back ends of core/backend.h, beside the text they share.
add_library(tkv_win32 STATIC win32/text_win32.cc win32/start_at_login_win32.cc
  win32/instance_win32.cc win32/window_list_win32.cc services/window_list.cc
  win32/tray_win32.cc)
target_include_directories(tkv_win32 PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(tkv_win32 PRIVATE ${TKV_WARNINGS})
target_link_libraries(tkv_win32 PUBLIC tkv_core dwmapi shell32 gdi32 user32)

# The network time exchange, portable, over Winsock.
add_library(tkv_sntp STATIC services/sntp_packet.cc services/network_time.cc win32/udp_socket_win32.cc)
target_include_directories(tkv_sntp PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(tkv_sntp PRIVATE ${TKV_WARNINGS})
target_link_libraries(tkv_sntp PUBLIC tkv_win32 ws2_32 nlohmann_json::nlohmann_json)

# The Win32 back ends' desktop signals, worker and data folder.
target_sources(tkv_win32 PRIVATE win32/hidden_window_win32.cc win32/desktop_signals_win32.cc
  win32/worker_win32.cc win32/data_folder_win32.cc)
target_link_libraries(tkv_win32 PUBLIC shell32 ole32 uuid)

if(TKV_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/win32)
endif()
