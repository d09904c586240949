# zrssfiler: recorder file transfers over the command link (upload, download, ZDB block
# range) with their headless progress panel. zrssfiler_gui: the panel in the loader window.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/rss_filer.cpp AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/rss_queries.cpp)
  add_library(zrssfiler STATIC
    ${CMAKE_CURRENT_LIST_DIR}/rss_filer.h
    ${CMAKE_CURRENT_LIST_DIR}/rss_filer_texts.h
    ${CMAKE_CURRENT_LIST_DIR}/rss_filer.cpp)
  target_include_directories(zrssfiler PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(zrssfiler PUBLIC zrssqueries zrsscmd zrecords zprogress zcore Qt6::Core)
  if(ZELVO_GUI AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/rss_filer_panel.cpp)
    add_library(zrssfiler_gui STATIC
      ${CMAKE_CURRENT_LIST_DIR}/rss_filer_panel.h
      ${CMAKE_CURRENT_LIST_DIR}/rss_filer_panel.cpp)
    target_include_directories(zrssfiler_gui PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(zrssfiler_gui PUBLIC zrssfiler zdialogs_gui Qt6::Widgets)
  endif()
endif()
