# SPDX-License-Identifier: GPL-3.0-or-later
# llama.cpp, built from the sources scripts/install-deps.sh fetched into
# BRINDLEX_DEPS_DIR/llama.cpp. Only what a target links is built (the
# `llama` library with ggml and OpenMP); the options below hold for that
# folder alone, because they are set inside this function's scope.
#
# The CPU code is built for AVX2 machines (AVX, AVX2, FMA, F16C, BMI2) rather
# than for the build machine, so a build runs on any such x86-64 machine;
# when SOURCE_DATE_EPOCH is set ggml would otherwise turn them all off.
# A RelWithDebInfo build compiles this folder at -O3 (see below).
#
# BRINDLEX_LLAMA_PEERS (off by default, set by `scripts/dev bench`) adds the
# library's own llama-bench and llama-completion from the same tree and flags.
option(BRINDLEX_LLAMA_PEERS "Also configure llama-bench and llama-completion for the benchmarks" OFF)

function(brindlex_add_llama)
  set(src ${BRINDLEX_DEPS_DIR}/llama.cpp)
  if(NOT EXISTS ${src}/CMakeLists.txt)
    message(FATAL_ERROR "llama.cpp sources missing in ${src}: run scripts/install-deps.sh")
  endif()

  set(BUILD_SHARED_LIBS OFF)
  set(LLAMA_BUILD_TESTS OFF)
  set(LLAMA_BUILD_EXAMPLES OFF)
  set(LLAMA_BUILD_SERVER OFF)
  set(LLAMA_BUILD_APP OFF)
  set(LLAMA_OPENSSL OFF)
  if(BRINDLEX_LLAMA_PEERS)
    set(LLAMA_BUILD_COMMON ON)
    set(LLAMA_BUILD_TOOLS ON)
  else()
    set(LLAMA_BUILD_COMMON OFF)
    set(LLAMA_BUILD_TOOLS OFF)
  endif()
  set(GGML_NATIVE OFF)
  foreach(ext SSE42 AVX AVX2 FMA F16C BMI2)
    set(GGML_${ext} ON)
  endforeach()
  foreach(ext AVX512 AVX512_VBMI AVX512_VNNI AVX512_BF16 AVX_VNNI AMX_TILE AMX_INT8 AMX_BF16)
    set(GGML_${ext} OFF)
  endforeach()
  set(GGML_CCACHE ON)
  # Position independent, for the model module (brindlex-model.so) that
  # holds the library.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # The CPU kernels run prompts about 15% faster at -O3, the level of the
  # library's own release builds, and give the same logits bit for bit;
  # RelWithDebInfo alone would build them at -O2.
  foreach(lang C CXX)
    string(REPLACE "-O2" "-O3" CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
  set(CMAKE_AUTOMOC OFF)  # no Qt in there

  # The project's warning flags (brindlex_warnings) never reach this folder:
  # brindlex_apply_warnings() passes over sources under BRINDLEX_DEPS_DIR.
  add_subdirectory(${src} ${CMAKE_BINARY_DIR}/llama.cpp EXCLUDE_FROM_ALL SYSTEM)
endfunction()

brindlex_add_llama()
