# zconn: the connection window's headless core (texts, TCP chunk ring, stream framing,
# message dispatch, routing tables and the connection manager); zconn_gui: its thin window.
add_library(zconn STATIC
  ${CMAKE_CURRENT_LIST_DIR}/conn_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conn_tcpdump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conn_defrag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conn_interfaces.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conn_routes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conn_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conn_manager.h
  ${CMAKE_CURRENT_LIST_DIR}/conn_manager.cpp
)
target_include_directories(zconn PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zconn PUBLIC ztransport zoptionspanel zanswercache zcore zplatform Qt6::Core Threads::Threads)

if(ZELVO_GUI)
  add_library(zconn_gui STATIC
    ${CMAKE_CURRENT_LIST_DIR}/conn_window.h
    ${CMAKE_CURRENT_LIST_DIR}/conn_window.cpp
  )
  target_link_libraries(zconn_gui PUBLIC zconn ztransport_gui zoptionspanel_gui Qt6::Widgets)
endif()
