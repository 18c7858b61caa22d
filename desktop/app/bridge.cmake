# The loopback bridge (HTTP/WebSocket server, its frames and access rules, the embedded
# front end) and the window-system seam it serves.
find_program(GZIP_PROGRAM gzip REQUIRED)
# The front end's build output, compressed and compiled in (see scripts/embed_assets.cmake).
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/embedded_assets_data.cpp
  COMMAND ${CMAKE_COMMAND} -DDIST_DIR=${WYR_UI_DIST_DIR} -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/embedded_assets_data.cpp
          -DGZIP=${GZIP_PROGRAM} -P ${PROJECT_SOURCE_DIR}/scripts/embed_assets.cmake
  DEPENDS ${WYR_UI_DIST_STAMP} ${PROJECT_SOURCE_DIR}/scripts/embed_assets.cmake
  COMMENT "Embedding the front end"
  VERBATIM)

add_library(wyr_bridge STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bridge_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge_frames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/embedded_assets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/embedded_assets_data.cpp
)
# windows.hpp names the main window's state as the shell's watchdog sees it.
target_include_directories(wyr_bridge PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/shell)
target_link_libraries(wyr_bridge PUBLIC wyr_core Boost::headers OpenSSL::SSL OpenSSL::Crypto)
add_dependencies(wyr_bridge wyr_ui)
