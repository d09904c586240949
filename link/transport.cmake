# The message transport: packets, ports, the transport engine and its host.
add_library(ztransport STATIC
  ${CMAKE_CURRENT_LIST_DIR}/packet_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transport_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transport_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_abstract.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_ip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_adapters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transport_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transport_host.h
  ${CMAKE_CURRENT_LIST_DIR}/transport_host.cpp
)
target_include_directories(ztransport PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(ztransport PUBLIC zcore zplatform Hublix Qt6::Core Threads::Threads)

if(ZELVO_GUI)
  add_library(ztransport_gui STATIC
    ${CMAKE_CURRENT_LIST_DIR}/transport_host_window.h
    ${CMAKE_CURRENT_LIST_DIR}/transport_host_window.cpp
  )
  target_link_libraries(ztransport_gui PUBLIC ztransport Qt6::Widgets)
endif()
