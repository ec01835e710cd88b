# SPDX-License-Identifier: BSD-2-Clause
# Compiler flags shared by every target of the project.
set(TAVP6_WARNINGS -Wall -Wextra)
if(TAVP6_WERROR)
  list(APPEND TAVP6_WARNINGS -Werror)
endif()

if(TAVP6_SANITIZE)
  add_compile_options(-fsanitize=${TAVP6_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TAVP6_SANITIZE})
endif()

# Hardening: each flag only where the user's own flags (CFLAGS, CXXFLAGS,
# LDFLAGS or the CMAKE_*_FLAGS) have not already chosen it, so a packager's
# settings are kept as they are and nothing is defined twice.
string(TOUPPER "${CMAKE_BUILD_TYPE}" TAVP6_BUILD_TYPE_UPPER)
set(TAVP6_USER_COMPILE_FLAGS
    "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${TAVP6_BUILD_TYPE_UPPER}}")
set(TAVP6_USER_LINK_FLAGS "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}")
if(TAVP6_HARDENING AND NOT TAVP6_SANITIZE)
  if(NOT TAVP6_USER_COMPILE_FLAGS MATCHES "-f(no-)?stack-protector")
    add_compile_options(-fstack-protector-strong)
  endif()
  if(CMAKE_BUILD_TYPE MATCHES "Rel" AND NOT TAVP6_USER_COMPILE_FLAGS MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions(_FORTIFY_SOURCE=2)
  endif()
  if(NOT TAVP6_USER_LINK_FLAGS MATCHES "relro")
    add_link_options(-Wl,-z,relro)
  endif()
  if(NOT TAVP6_USER_LINK_FLAGS MATCHES "-z,(lazy|now)")
    add_link_options(-Wl,-z,now)
  endif()
  if(NOT TAVP6_USER_LINK_FLAGS MATCHES "execstack")
    add_link_options(-Wl,-z,noexecstack)
  endif()
  # Position-independent executables (the tool), whatever the compiler's default.
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

# The shared library's export list and its link check are GNU ld options
# (gold and lld take them too); say so plainly where the linker does not.
include(CheckLinkerFlag)
file(WRITE ${PROJECT_BINARY_DIR}/tavp6-linker-check.map "{ global: main; local: *; };\n")
check_linker_flag(CXX "-Wl,--version-script=${PROJECT_BINARY_DIR}/tavp6-linker-check.map"
                  TAVP6_LINKER_HAS_VERSION_SCRIPT)
if(NOT TAVP6_LINKER_HAS_VERSION_SCRIPT)
  message(FATAL_ERROR "tavp6 needs a linker that takes GNU ld's --version-script option "
                      "(GNU ld, gold or lld) to limit the shared library to its seven exports; "
                      "this one does not. Other linkers are not supported.")
endif()
