# add_plugin_library(<target> EXPORTS <file.version> DEF <file.def> SOURCES ...)
#
# A plug-in is a MODULE library a host loads by path. Everything is hidden
# but the interface's exports (a version script on ELF, a module-definition
# file on Windows), no symbol may stay undefined, and it links against
# nothing but the platform's C and C++ runtimes.
function(add_plugin_library target)
  cmake_parse_arguments(PL "" "EXPORTS;DEF" "SOURCES" ${ARGN})
  add_library(${target} MODULE ${PL_SOURCES})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
    target_sources(${target} PRIVATE ${PL_DEF})
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--no-undefined)
  else()
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${PL_EXPORTS} -Wl,--no-undefined)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PL_EXPORTS})
  endif()
endfunction()
