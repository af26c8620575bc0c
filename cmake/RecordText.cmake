# Build-time generation of the shipped record text and of the package that
# carries it.
#
#   tarnwell_record_text(OUTPUT <file> TEMPLATE <template> CODEC_NAME <name>)
#     Turns a UTF-8 template into a record text: @TARNWELL_CODEC_NAME@ becomes
#     <name> and @TARNWELL_VERSION@ the project's version, line ends become CR LF (the record format needs them), and the
#     result is written as UTF-16LE beginning with U+FEFF. Needs iconv on the
#     build machine.
#
#   tarnwell_package(OUTPUT <package> FILES <file>...)
#     Runs `tarnwell-package build` to make a package of the files, each entry
#     named after its file's base name.
#
# Cross builds: the package tool must run on the build machine. By default the
# build makes a native tarnwell-package of its own (HostPackageTool.cmake);
# set TARNWELL_HOST_PACKAGE_TOOL to a tool's path to use that one instead
# (e.g. build/linux/tools/package_tool/tarnwell-package). Native builds run
# the tarnwell-package target.
#
# Run as a script (cmake -P) with TARNWELL_RECORD_TEXT_TEMPLATE set, this file
# performs the conversion itself.

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED TARNWELL_RECORD_TEXT_TEMPLATE)
  file(READ "${TARNWELL_RECORD_TEXT_TEMPLATE}" content)
  set(TARNWELL_CODEC_NAME "${TARNWELL_RECORD_TEXT_CODEC_NAME}")
  set(TARNWELL_VERSION "${TARNWELL_RECORD_TEXT_VERSION}")
  string(CONFIGURE "${content}" content @ONLY)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  # U+FEFF in UTF-8, which iconv turns into the bytes FF FE.
  string(ASCII 239 187 191 bom)
  set(utf8_file "${TARNWELL_RECORD_TEXT_OUTPUT}.utf8")
  file(WRITE "${utf8_file}" "${bom}${content}")
  execute_process(
    COMMAND "${TARNWELL_ICONV}" -f UTF-8 -t UTF-16LE "${utf8_file}"
    OUTPUT_FILE "${TARNWELL_RECORD_TEXT_OUTPUT}"
    RESULT_VARIABLE result)
  file(REMOVE "${utf8_file}")
  if(NOT result EQUAL 0)
    file(REMOVE "${TARNWELL_RECORD_TEXT_OUTPUT}")
    message(FATAL_ERROR "iconv could not convert ${TARNWELL_RECORD_TEXT_TEMPLATE}: ${result}")
  endif()
  return()
endif()

set(TARNWELL_HOST_PACKAGE_TOOL "" CACHE FILEPATH
    "tarnwell-package built for the build machine, used instead of the target when set")
if(CMAKE_CROSSCOMPILING AND NOT TARNWELL_HOST_PACKAGE_TOOL)
  # No tool given: build one for the build machine.
  include(${CMAKE_CURRENT_LIST_DIR}/HostPackageTool.cmake)
endif()
find_program(TARNWELL_ICONV iconv REQUIRED)
set(_tarnwell_record_text_script "${CMAKE_CURRENT_LIST_FILE}")

function(tarnwell_record_text)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "OUTPUT;TEMPLATE;CODEC_NAME" "")
  if(NOT ARG_OUTPUT OR NOT ARG_TEMPLATE OR NOT ARG_CODEC_NAME)
    message(FATAL_ERROR "tarnwell_record_text needs OUTPUT, TEMPLATE and CODEC_NAME")
  endif()
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}"
            "-DTARNWELL_RECORD_TEXT_TEMPLATE=${ARG_TEMPLATE}"
            "-DTARNWELL_RECORD_TEXT_OUTPUT=${ARG_OUTPUT}"
            "-DTARNWELL_RECORD_TEXT_CODEC_NAME=${ARG_CODEC_NAME}"
            "-DTARNWELL_RECORD_TEXT_VERSION=${PROJECT_VERSION}"
            "-DTARNWELL_ICONV=${TARNWELL_ICONV}"
            -P "${_tarnwell_record_text_script}"
    DEPENDS "${ARG_TEMPLATE}" "${_tarnwell_record_text_script}"
    COMMENT "Generating record text ${ARG_OUTPUT}"
    VERBATIM)
endfunction()

function(tarnwell_package)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "OUTPUT" "FILES")
  if(NOT ARG_OUTPUT OR NOT ARG_FILES)
    message(FATAL_ERROR "tarnwell_package needs OUTPUT and FILES")
  endif()
  if(TARNWELL_HOST_PACKAGE_TOOL)
    set(tool "${TARNWELL_HOST_PACKAGE_TOOL}")
    set(tool_dependency "${TARNWELL_HOST_PACKAGE_TOOL}")
  else()
    # The target name (not its file) lets CMake add the cross-compiling
    # emulator when there is one.
    set(tool tarnwell-package)
    set(tool_dependency tarnwell-package)
  endif()
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND ${tool} build "${ARG_OUTPUT}" ${ARG_FILES}
    DEPENDS ${tool_dependency} ${ARG_FILES}
    COMMENT "Building package ${ARG_OUTPUT}"
    VERBATIM)
endfunction()
