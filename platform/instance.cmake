# Instance hand-off between running programs and the watchdog's shared memory.
add_library(zinstance STATIC
  ${CMAKE_CURRENT_LIST_DIR}/instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watchdog_shm.cpp
)
target_include_directories(zinstance PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zinstance PUBLIC zplatform Qt6::Core Qt6::Network Threads::Threads)
