# SPDX-License-Identifier: BSD-2-Clause
# The libraries of src/, one per folder, and the layering rule between them:
#   common <- dsp <- core <- decoder
#                    core <- encoder
# A library is compiled with a view of src/ that holds only its own folder and
# the folders below it (a directory of links in the build tree), so that an
# include of a higher layer, or of the decoder from the encoder, fails to
# compile instead of working by accident.
set(TAVP6_LAYER_common common)
set(TAVP6_LAYER_dsp common dsp)
set(TAVP6_LAYER_core common dsp core)
set(TAVP6_LAYER_decoder common dsp core decoder)
set(TAVP6_LAYER_encoder common dsp core encoder)
set(TAVP6_LAYERS common dsp core decoder encoder)

# The view of `layer`: <build>/layer_views/<layer>/<folder> -> src/<folder>.
function(tavp6_layer_view layer out)
  set(view ${PROJECT_BINARY_DIR}/layer_views/${layer})
  foreach(folder IN LISTS TAVP6_LAYER_${layer})
    if(NOT IS_SYMLINK ${view}/${folder})
      file(MAKE_DIRECTORY ${view})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${view}/${folder} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${view} PARENT_SCOPE)
endfunction()

# The settings of every library's own code: exception-free, hidden symbols,
# and floating point without contraction (no fused multiply-add), so that the
# encoder's floating-point decisions, and so its packets, are the same on
# every compiler and processor; this comes after the user's flags and wins.
function(tavp6_library_settings target)
  target_include_directories(${target}
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_options(${target} PRIVATE ${TAVP6_WARNINGS} -fno-exceptions -fno-rtti
                         -fvisibility=hidden -fvisibility-inlines-hidden -ffp-contract=off)
  target_compile_definitions(${target} PRIVATE TAVP6_BUILDING_LIBRARY TAVP6_NO_SHORT_NAMES
                             $<$<BOOL:${TAVP6_ENABLE_SIMD}>:TAVP6_HAVE_SIMD=1>)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# The library of one folder of src/: tavp6_<layer>, an object library of the
# sources given (relative to the folder), which sees only its layer's view.
function(tavp6_add_layer layer)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES")
  list(TRANSFORM arg_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/${layer}/)
  tavp6_avx2_sources(${arg_SOURCES})
  add_library(tavp6_${layer} OBJECT ${arg_SOURCES})
  tavp6_layer_view(${layer} view)
  target_include_directories(tavp6_${layer} PRIVATE ${view})
  tavp6_library_settings(tavp6_${layer})
endfunction()

# The sources (absolute paths) of the libraries of the layers named, for the
# targets that build copies of them (instrumented, counting, with a heap that
# refuses), which also mark their AVX2 files.
function(tavp6_layer_sources out)
  set(sources)
  foreach(layer IN LISTS ARGN)
    get_target_property(layer_sources tavp6_${layer} SOURCES)
    list(APPEND sources ${layer_sources})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Files named *_avx2.cpp are compiled for AVX2 (only they: the rest of the
# library runs on any x86-64). Source properties belong to a directory, so
# every directory that builds such a file marks it.
function(tavp6_avx2_sources)
  foreach(source IN LISTS ARGN)
    if(source MATCHES "_avx2\\.cpp$")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-mavx2")
    endif()
  endforeach()
endfunction()
