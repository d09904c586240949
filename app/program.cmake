# The program's headless start-up pieces and the main window, and the program itself.
add_library(zapp_start STATIC
  ${CMAKE_CURRENT_LIST_DIR}/main_texts.cpp
)
target_include_directories(zapp_start PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zapp_start PUBLIC zcore)

if(ZELVO_GUI)
  add_library(zapp_main STATIC
    ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
  )
  target_link_libraries(zapp_main PUBLIC zapp_start zinstance Qt6::Widgets)
  target_compile_definitions(zapp_main PRIVATE ZELVO_VERSION="${PROJECT_VERSION}")
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/library_check.cpp)
    target_compile_definitions(zapp_main PRIVATE ZELVO_HAVE_LIBCHECK)
    target_link_libraries(zapp_main PUBLIC zapp_libcheck)
  endif()

  if(TARGET ztransport)
    target_compile_definitions(zapp_main PRIVATE ZELVO_HAVE_TRANSPORT)
    target_link_libraries(zapp_main PUBLIC ztransport)
  endif()

  if(TARGET zconn)
    target_compile_definitions(zapp_main PRIVATE ZELVO_HAVE_CONN)
    target_link_libraries(zapp_main PUBLIC zconn)
  endif()

  if(TARGET zrssfiler_gui)
    target_compile_definitions(zapp_main PRIVATE ZELVO_HAVE_FILER)
    target_link_libraries(zapp_main PUBLIC zrssfiler_gui zdialogs_gui)
  endif()

  add_executable(zelvo41 ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(zelvo41 PRIVATE zapp_main)
  # The measuring library and the adapter library are bound at load: the program cannot
  # start without them, even before anything calls into them.
  target_link_options(zelvo41 PRIVATE -Wl,--no-as-needed)
  foreach(lib IN ITEMS Gaugix Hublix)
    if(TARGET ${lib})
      target_link_libraries(zelvo41 PRIVATE ${lib})
    endif()
  endforeach()
endif()
