# zfiletypes: the record-file types for the desktop (MIME package and viewer entry).
add_library(zfiletypes STATIC ${CMAKE_CURRENT_LIST_DIR}/filetypes.cpp)
target_include_directories(zfiletypes PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zfiletypes PUBLIC Qt6::Core)
