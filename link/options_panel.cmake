# zoptionspanel: the connection options of a transport page (state and layout rules);
# zoptionspanel_gui: its thin form.
add_library(zoptionspanel STATIC ${CMAKE_CURRENT_LIST_DIR}/options_panel.cpp)
target_include_directories(zoptionspanel PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zoptionspanel PUBLIC zcore Qt6::Core)

if(ZELVO_GUI)
  add_library(zoptionspanel_gui STATIC
    ${CMAKE_CURRENT_LIST_DIR}/options_panel_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/options_panel_form.h)
  target_link_libraries(zoptionspanel_gui PUBLIC zoptionspanel Qt6::Widgets)
endif()
