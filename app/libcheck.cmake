# zapp_libcheck: the start-up integrity check of the measuring library (included from
# app/CMakeLists.txt, and from the tests when the app folder is not built).
include_guard(GLOBAL)
if(NOT TARGET zapp_libcheck)
  add_library(zapp_libcheck STATIC ${CMAKE_CURRENT_LIST_DIR}/library_check.cpp)
  target_include_directories(zapp_libcheck PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(zapp_libcheck PUBLIC Gaugix ${CMAKE_DL_LIBS})
  set_target_properties(zapp_libcheck PROPERTIES AUTOMOC OFF)
endif()
