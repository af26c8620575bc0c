# The addresses the main window's links open, checked when the build is
# configured: only an https:// address with a host, in printable ASCII
# without spaces, quotes or backslashes (percent-encode the rest). Another
# scheme (file:, a UNC path, a program's name, ms-settings: ...) would let a
# click start whatever the address names; the window checks again before it
# opens one.
#
#   tarnwell_check_link_address(<address>)
#     Stops the configuration with a message naming <address> unless it is
#     such an address.
#
# Run as a script (cmake -P) with TARNWELL_LINK_ADDRESS set, this file checks
# that one address (the tests do so).

function(tarnwell_check_link_address url)
  if(url MATCHES "[^!#-~]" OR url MATCHES "[\\\\]")
    message(FATAL_ERROR "Link address '${url}' must be printable ASCII without spaces, quotes or backslashes (percent-encode the rest)")
  endif()
  if(NOT url MATCHES "^[Hh][Tt][Tt][Pp][Ss]://[^/?#@:]")
    message(FATAL_ERROR "Link address must be https:// with a host: '${url}'")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED TARNWELL_LINK_ADDRESS)
  tarnwell_check_link_address("${TARNWELL_LINK_ADDRESS}")
endif()
