# zrssqueries: the multi-step recorder queries (listing, open with recovery, deletes, header
# read) over the command layer.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/rss_queries.cpp)
  add_library(zrssqueries STATIC
    ${CMAKE_CURRENT_LIST_DIR}/rss_queries.h
    ${CMAKE_CURRENT_LIST_DIR}/rss_queries.cpp)
  target_include_directories(zrssqueries PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(zrssqueries PUBLIC zrsscmd zanswercache zconn zcore Qt6::Core)
endif()
