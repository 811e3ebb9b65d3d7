# Debian ships Qwt for Qt 5 without a CMake package; find it by hand.
find_path(QWT_INCLUDE_DIR qwt_plot.h
  PATHS /usr/include/qwt /usr/include/qt5/qwt /usr/include/x86_64-linux-gnu/qt5/qwt
  PATH_SUFFIXES qwt)
find_library(QWT_LIBRARY NAMES qwt-qt5 qwt6-qt5 qwt)
if(NOT QWT_INCLUDE_DIR OR NOT QWT_LIBRARY)
  message(FATAL_ERROR "Qwt for Qt 5 not found (install libqwt-qt5-dev)")
endif()
add_library(Qwt::Qwt UNKNOWN IMPORTED)
set_target_properties(Qwt::Qwt PROPERTIES
  IMPORTED_LOCATION "${QWT_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${QWT_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "Qt5::Widgets")
message(STATUS "Qwt: ${QWT_LIBRARY} (${QWT_INCLUDE_DIR})")
