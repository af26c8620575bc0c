# The mitigations every program and library of the build gets (see the
# top-level CMakeLists.txt). Sets TARNWELL_FORTIFY to ON where the build
# fortifies calls and TARNWELL_CET where its programs carry the CET marks,
# for the header check.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

set(TARNWELL_FORTIFY OFF)
set(TARNWELL_CET OFF)
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

add_compile_options(-fstack-protector-strong)
# The linker driver adds the stack protector's library (libssp on Windows,
# linked statically there as everything else is).
add_link_options(-fstack-protector-strong)

set(_tw_optimised_configs Release RelWithDebInfo MinSizeRel)
if(NOT TARNWELL_SANITIZE AND NOT TARNWELL_BUILD_FUZZ
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize|--coverage|-O0"
   AND CMAKE_BUILD_TYPE IN_LIST _tw_optimised_configs)
  set(TARNWELL_FORTIFY ON)
  # A definition the compiler may already make is replaced, not repeated.
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
endif()

if(MINGW)
  # GNU ld keeps the base relocations ASLR needs once --dynamicbase is given
  # (older binutils stripped them from programs: the header check looks for
  # the .reloc section).
  add_link_options(-Wl,--dynamicbase -Wl,--nxcompat)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    add_link_options(-Wl,--high-entropy-va)
  else()
    # A 32-bit program gets the whole 4 GiB a 64-bit Windows gives it, not
    # 2 GiB: room for the largest save a run accepts and its decoded blocks.
    # (The 64-bit linker marks every program so.)
    add_link_options(-Wl,--large-address-aware)
  endif()
else()
  # Programs are position-independent executables (CMAKE_POSITION_INDEPENDENT_CODE).
  check_pie_supported(LANGUAGES C CXX)
  add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
  check_cxx_compiler_flag(-fcf-protection=full TARNWELL_HAVE_CF_PROTECTION)
  if(TARNWELL_HAVE_CF_PROTECTION)
    add_compile_options(-fcf-protection=full)
    # A program carries the CET marks only when every object linked into it
    # does, the C library's start files among them. Debian 12's glibc
    # ships start files without them, so its programs get none, however
    # their own code is compiled; the marks are only expected where the
    # start files have them (forcing them with -z ibt would promise what
    # the start files do not keep).
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND CMAKE_READELF)
      set(TARNWELL_CET ON)
      foreach(start_file Scrt1.o crti.o crtn.o)
        execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=${start_file}
                        OUTPUT_VARIABLE start_path OUTPUT_STRIP_TRAILING_WHITESPACE)
        execute_process(COMMAND ${CMAKE_READELF} -n ${start_path}
                        OUTPUT_VARIABLE start_notes ERROR_QUIET)
        if(NOT start_notes MATCHES "IBT, SHSTK")
          set(TARNWELL_CET OFF)
        endif()
      endforeach()
    endif()
  endif()
endif()
