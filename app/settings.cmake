# zsettings: recorder and drive names, 8.3 name records, the global settings model and its
# accessors. Headless: workers and the companion program use it without any window.
add_library(zsettings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/names_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/names_recorder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_glb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_overwrite.cpp
)
target_include_directories(zsettings PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zsettings PUBLIC zcore zplatform zfiletypes zanswercache Qt6::Core)
