# cmake -P check_dll_tables.cmake: what a plug-in DLL shows the host that
# loads it, read from the file's own tables with the target's objdump.
#
#   -DOBJDUMP=<triplet>-objdump  -DDLL=<file.dll>
#   -DFORMAT=pei-i386|pei-x86-64          the file's architecture
#   -DEXPORTS=<name,name...>              exactly these exports, by name
#   -DSYSTEM_DLLS=<name,name...>          the only DLLs it may import from
#                                         (case does not matter)
#   -DPROGRAM=ON                          a program, not a DLL (with
#                                         -DEXPORTS= : it exports nothing)
#
# Rationale: a host machine has none of the compiler's runtime DLLs
# (libgcc_s_*.dll, libstdc++-6.dll, libwinpthread-1.dll), so a plug-in that
# imports one of them does not load there, although it loads fine on the
# build machine or under Wine with the runtime next to it. Exported names
# must be the plain C names: a decorated "_name@N" or "_name" is not found
# by a host asking for "name".
cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP DLL FORMAT EXPORTS SYSTEM_DLLS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_dll_tables: -D${var}=... is missing")
  endif()
endforeach()

# Commas, not semicolons: add_test would split a list into arguments.
string(REPLACE "," ";" EXPORTS "${EXPORTS}")
string(REPLACE "," ";" SYSTEM_DLLS "${SYSTEM_DLLS}")

execute_process(COMMAND ${OBJDUMP} -p ${DLL}
  OUTPUT_VARIABLE dump ERROR_VARIABLE dump_errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${DLL}: ${OBJDUMP} -p failed (${status}): ${dump_errors}")
endif()

set(failures "")

if(NOT dump MATCHES "file format ${FORMAT}\n")
  string(REGEX MATCH "file format [^\n]*" found "${dump}")
  list(APPEND failures "expected file format ${FORMAT}, found '${found}'")
endif()

# A program carries far more in its private headers than a plug-in (its
# whole symbol table), more than CMake's regular expressions take at once:
# only its import tables are read, and it must export nothing.
if(PROGRAM)
  string(FIND "${dump}" "The Import Tables" imports_at)
  if(imports_at EQUAL -1)
    message(FATAL_ERROR "${DLL}: no import tables in the output of ${OBJDUMP} -p")
  endif()
  if(dump MATCHES "There is an export table")
    list(APPEND failures "a program with an export table")
  endif()
  string(SUBSTRING "${dump}" ${imports_at} 65536 dump)
endif()

if(NOT PROGRAM AND NOT dump MATCHES "Characteristics 0x[0-9a-f]+\n([^\n]*\n)*\tDLL\n")
  list(APPEND failures "the file is not marked as a DLL")
endif()

# Imports: every "DLL Name:" line of the import tables.
string(REGEX MATCHALL "\tDLL Name: [^\n]+" import_lines "${dump}")
set(imports "")
foreach(line ${import_lines})
  string(REGEX REPLACE "^\tDLL Name: " "" name "${line}")
  list(APPEND imports "${name}")
endforeach()
string(TOLOWER "${SYSTEM_DLLS}" allowed)
foreach(name ${imports})
  string(TOLOWER "${name}" lower)
  if(NOT lower IN_LIST allowed)
    list(APPEND failures "imports from ${name}, which is not a system DLL")
  endif()
endforeach()

if(NOT PROGRAM)
  # Exports: the names of the [Ordinal/Name Pointer] table, and the count of
  # the export address table (no export by ordinal only).
  set(exports "")
  set(address_count 0)
  if(dump MATCHES "\\[Ordinal/Name Pointer\\] Table\n(([^\n]+\n)*)")
    string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${CMAKE_MATCH_1}")
    foreach(entry ${entries})
      string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
      list(APPEND exports "${name}")
    endforeach()
  endif()
  if(dump MATCHES "Export Address Table -- Ordinal Base [0-9]+\n(([^\n]+\n)*)")
    # (no "[" in the matches: CMake lists do not split inside brackets)
    string(REGEX MATCHALL "\\+base" slots "${CMAKE_MATCH_1}")
    list(LENGTH slots address_count)
  endif()
  set(sorted_exports ${exports})
  list(SORT sorted_exports)
  set(expected ${EXPORTS})
  list(SORT expected)
  if(NOT sorted_exports STREQUAL expected)
    list(JOIN sorted_exports ", " found_text)
    list(JOIN expected ", " expected_text)
    list(APPEND failures "exports [${found_text}], expected exactly [${expected_text}]")
  endif()
  list(LENGTH exports name_count)
  if(NOT address_count EQUAL name_count)
    list(APPEND failures "${address_count} export addresses for ${name_count} names: some export has no name")
  endif()
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${DLL}:\n  ${text}")
endif()
list(JOIN exports ", " exports_text)
list(JOIN imports ", " imports_text)
message(STATUS "${DLL}: ${FORMAT}, exports [${exports_text}], imports only from [${imports_text}]")
