# zrsstcpreader: the download of a recorder file over the recorder's TCP data connection.
if(TARGET zrssfiler)
  add_library(zrsstcpreader STATIC
    ${CMAKE_CURRENT_LIST_DIR}/rss_tcp_reader.h
    ${CMAKE_CURRENT_LIST_DIR}/rss_tcp_reader.cpp)
  target_include_directories(zrsstcpreader PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(zrsstcpreader PUBLIC zrssfiler zrsscmd zcore Qt6::Core)
endif()
