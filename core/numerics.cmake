# The numerics library: math and array routines, windows, FFT, filters and the array
# classes. Plain C++, no Qt.
add_library(znumerics STATIC
  ${CMAKE_CURRENT_LIST_DIR}/math_routines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/arr_routines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/num_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/num_fft.cpp
  ${CMAKE_CURRENT_LIST_DIR}/num_filters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/arr_classes.cpp
)
get_filename_component(_znumerics_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
target_include_directories(znumerics PUBLIC ${_znumerics_root})
target_compile_features(znumerics PUBLIC cxx_std_20)
# The transform and convolution loops rely on vectorisation, which -O2 applies only in
# its cheapest form; these two files are built at -O3 in optimised builds.
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/num_fft.cpp
  ${CMAKE_CURRENT_LIST_DIR}/num_filters.cpp
  PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3>")
