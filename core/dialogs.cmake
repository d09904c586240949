# zprogress: the rules of the progress panel, the loader queue, the chunked copy and the
# standard dialogs, headless. zdialogs_gui: their thin forms.
add_library(zprogress STATIC
  ${CMAKE_CURRENT_LIST_DIR}/progress_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dlg_models.cpp
)
target_include_directories(zprogress PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zprogress PUBLIC zcore Qt6::Core)

if(ZELVO_GUI)
  add_library(zdialogs_gui STATIC
    ${CMAKE_CURRENT_LIST_DIR}/dlg_forms.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dlg_forms.h
    ${CMAKE_CURRENT_LIST_DIR}/progress_forms.cpp
    ${CMAKE_CURRENT_LIST_DIR}/progress_forms.h
  )
  target_link_libraries(zdialogs_gui PUBLIC zprogress Qt6::Widgets)
endif()
