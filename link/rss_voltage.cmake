# zrssvoltage: the supply-voltage check of the recorders' status answers (group alarms).
add_library(zrssvoltage STATIC
  ${CMAKE_CURRENT_LIST_DIR}/rss_voltage.h
  ${CMAKE_CURRENT_LIST_DIR}/rss_voltage.cpp
)
target_include_directories(zrssvoltage PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zrssvoltage PUBLIC zconn zsettings zcore Qt6::Core)
