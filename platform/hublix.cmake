# The adapter library the program binds at load.
add_library(Hublix SHARED ${CMAKE_CURRENT_LIST_DIR}/hublix.cpp)
target_include_directories(Hublix PUBLIC ${CMAKE_SOURCE_DIR})
set_target_properties(Hublix PROPERTIES
  OUTPUT_NAME Hublix
  CXX_VISIBILITY_PRESET hidden
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/hublix.map)
target_link_options(Hublix PRIVATE -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/hublix.map)
