# zrsscmd: the recorder command set (request encoding, answer decoding) and the recorder
# command layer over the connection window's routes.
add_library(zrsscmd STATIC
  ${CMAKE_CURRENT_LIST_DIR}/rss_cmd_codec.h
  ${CMAKE_CURRENT_LIST_DIR}/rss_cmd_codec.cpp
)
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/rss_command_layer.cpp)
  target_sources(zrsscmd PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/rss_command_layer.h
    ${CMAKE_CURRENT_LIST_DIR}/rss_command_layer.cpp)
endif()
target_include_directories(zrsscmd PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zrsscmd PUBLIC zconn zrssvoltage zanswercache ztransport zcore Qt6::Core Threads::Threads)
