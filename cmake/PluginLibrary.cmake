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
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  if(WIN32)
    # The .def file names the exports. They keep the plain C names: cdecl
    # decorates a name on i686 with a leading underscore only, which the
    # linker matches to the .def names by itself (tests/windows checks the
    # export table). The C and C++ runtimes are linked in, and no link time
    # is written into the file, so the same sources give the same DLL.
    set_target_properties(${target} PROPERTIES PREFIX "")
    target_sources(${target} PRIVATE ${PL_DEF})
    target_link_options(${target} PRIVATE
      -static -static-libgcc -static-libstdc++ -Wl,--no-undefined -Wl,--no-insert-timestamp)
  else()
    target_link_options(${target} PRIVATE -Wl,--version-script=${PL_EXPORTS})
    # Sanitizer builds leave the runtimes' symbols to the executable
    # (cmake/toolchains/clang-sanitizers.cmake).
    if(NOT PINWORKS_PLUGIN_ALLOW_UNDEFINED)
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
      # The C library is named even where only the C++ runtime's operator
      # new is called directly (the tempo module): the exit code
      # (__cxa_finalize) is the C library's, and a shared library says which
      # C library it runs with. The driver links with --as-needed, which
      # would drop it; the file itself is named, since the linker script
      # libc.so opens its members after the state is popped.
      target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed -l:libc.so.6 -Wl,--pop-state)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PL_EXPORTS})
  endif()
endfunction()
