# zanswercache: the recorder answer cache (".rss" files).
add_library(zanswercache STATIC ${CMAKE_CURRENT_LIST_DIR}/answer_cache.cpp)
target_include_directories(zanswercache PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zanswercache PUBLIC Qt6::Core)
