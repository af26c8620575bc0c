# Cross builds: tarnwell-package must run on the build machine to make the
# package resource. This builds it natively from the same source tree (tests
# off, only that target) in <build>/host-tools and sets
# TARNWELL_HOST_PACKAGE_TOOL to the result, with the target
# tarnwell_host_package_tool that produces it. Included by every folder that
# makes packages; the tool is built once.
include(ExternalProject)

set(_host_tools_dir ${CMAKE_BINARY_DIR}/host-tools)
set(_host_package_tool ${_host_tools_dir}/tools/package_tool/tarnwell-package)

if(NOT TARGET tarnwell_host_package_tool)
ExternalProject_Add(tarnwell_host_package_tool
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${_host_tools_dir}
  # A native configure: no toolchain file, no emulator.
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_TESTS=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${_host_tools_dir} --target tarnwell-package
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${_host_package_tool}
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)
endif()

set(TARNWELL_HOST_PACKAGE_TOOL ${_host_package_tool})
