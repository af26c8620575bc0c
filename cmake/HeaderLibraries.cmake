# The header-only libraries from Debian's packages (nlohmann-json3-dev,
# libcli11-dev), for the native and the Windows build alike. The cross build
# must not see the host's /usr/include as a whole, so each library's own
# folder is linked into a folder of the build, which the targets include.
#   tw_json   <nlohmann/json.hpp>
#   tw_cli11  <CLI/CLI.hpp>
set(tw_header_root ${CMAKE_BINARY_DIR}/header-libraries)
file(MAKE_DIRECTORY ${tw_header_root})
foreach(pair "tw_json;nlohmann;json.hpp;nlohmann-json3-dev" "tw_cli11;CLI;CLI.hpp;libcli11-dev")
  list(GET pair 0 target)
  list(GET pair 1 folder)
  list(GET pair 2 header)
  list(GET pair 3 package)
  find_path(${target}_INCLUDE ${folder}/${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
  if(NOT ${target}_INCLUDE)
    message(FATAL_ERROR "${folder}/${header} not found: install the Debian package ${package} (scripts/install-deps.sh)")
  endif()
  if(NOT EXISTS ${tw_header_root}/${folder})
    file(CREATE_LINK ${${target}_INCLUDE}/${folder} ${tw_header_root}/${folder} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${tw_header_root})
endforeach()
