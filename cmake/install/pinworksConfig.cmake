# find_package(pinworks): the interface headers of the pinworks plug-ins as
# the header-only target pinworks::interface (#include <pinworks/records.h>,
# <pinworks/legacy_records.h>), and PINWORKS_PLUGIN_DIR, the folder that
# holds one folder of plug-ins per platform (linux-x86_64, ...).
get_filename_component(_pinworks_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET pinworks::interface)
  add_library(pinworks::interface INTERFACE IMPORTED)
  set_target_properties(pinworks::interface PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_pinworks_prefix}/include")
endif()
set(PINWORKS_PLUGIN_DIR "${_pinworks_prefix}/lib/pinworks")
unset(_pinworks_prefix)
