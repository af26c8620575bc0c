# Embeds files in an executable as resources that platform::findResource
# finds by type and number.
#
#   tarnwell_embed_resources(TARGET <target> PACKAGE <file> [DEPENDS <targets>...])
#   tarnwell_embed_resources(TARGET <target> RESOURCES <type> <id> <file> [...]
#                            [DEPENDS <targets>...])
#
# PACKAGE is the shorthand for the start-up package, resource "DATA" 131.
# DEPENDS names the targets that produce the files, when another folder makes
# them. Linux: the build writes a source file holding the bytes and the
# executable's resource table and compiles it into the target (nothing is read
# from disk at run time). Windows: a resource script with the same entries is
# compiled into the target.
set(TARNWELL_RESOURCE_TABLE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GenerateResourceTable.cmake)

function(tarnwell_embed_resources)
  cmake_parse_arguments(ARG "" "TARGET;PACKAGE" "RESOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_TARGET)
    message(FATAL_ERROR "tarnwell_embed_resources: TARGET is required")
  endif()
  set(resources ${ARG_RESOURCES})
  if(ARG_PACKAGE)
    list(APPEND resources DATA 131 ${ARG_PACKAGE})
  endif()
  list(LENGTH resources count)
  math(EXPR rest "${count} % 3")
  if(count EQUAL 0 OR NOT rest EQUAL 0)
    message(FATAL_ERROR "tarnwell_embed_resources: give PACKAGE or RESOURCES as <type> <id> <file> triples")
  endif()

  set(files "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE 2 ${last} 3)
    list(GET resources ${i} file)
    list(APPEND files ${file})
  endforeach()

  if(WIN32)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_resources.rc)
    set(script "")
    foreach(i RANGE 0 ${last} 3)
      math(EXPR j "${i} + 1")
      math(EXPR k "${i} + 2")
      list(GET resources ${i} type)
      list(GET resources ${j} id)
      list(GET resources ${k} file)
      string(APPEND script "${id} ${type} \"${file}\"\n")
    endforeach()
    file(GENERATE OUTPUT ${output} CONTENT "${script}")
    set_source_files_properties(${output} PROPERTIES OBJECT_DEPENDS "${files}")
  else()
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_resources.cpp)
    string(REPLACE ";" "|" encoded "${resources}")
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${output}" "-DRESOURCES=${encoded}"
              -P ${TARNWELL_RESOURCE_TABLE_SCRIPT}
      DEPENDS ${files} ${TARNWELL_RESOURCE_TABLE_SCRIPT}
      COMMENT "Embedding resources in ${ARG_TARGET}"
      VERBATIM)
  endif()
  target_sources(${ARG_TARGET} PRIVATE ${output})
  target_include_directories(${ARG_TARGET} PRIVATE ${PROJECT_SOURCE_DIR})
  if(ARG_DEPENDS)
    add_dependencies(${ARG_TARGET} ${ARG_DEPENDS})
  endif()
endfunction()

# The package the build ships (made in res/) and the target that makes it,
# for executables that embed it.
set(TARNWELL_SHIPPED_PACKAGE ${PROJECT_BINARY_DIR}/res/package.bin)
set(TARNWELL_SHIPPED_PACKAGE_TARGET tarnwell_package_resource)
