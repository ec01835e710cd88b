# Compiler flags shared by every target of the project.
set(TAVP6_WARNINGS -Wall -Wextra -Werror)

if(TAVP6_SANITIZE)
  add_compile_options(-fsanitize=${TAVP6_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TAVP6_SANITIZE})
endif()

if(TAVP6_HARDENING AND NOT TAVP6_SANITIZE)
  add_compile_options(-fstack-protector-strong)
  if(CMAKE_BUILD_TYPE MATCHES "Rel")
    add_compile_definitions(_FORTIFY_SOURCE=2)
  endif()
  add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
  # Position-independent executables (the tool), whatever the compiler's default.
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
