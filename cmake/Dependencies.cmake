# System libraries, all from Debian's -dev packages (setup.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(box2d REQUIRED)

pkg_check_modules(DEPS REQUIRED IMPORTED_TARGET
  sdl2 openal freealut ogg vorbisidec libmpg123 json-c libzip libgif libjpeg libpng zlib
  freetype2 libcurl libutf8proc libsodium libffi)

add_library(engine_deps INTERFACE)
target_link_libraries(engine_deps INTERFACE
  PkgConfig::DEPS OpenGL::OpenGL box2d::box2d Threads::Threads ${CMAKE_DL_LIBS})

# The HLSL shader translator: glslang's HLSL front end to SPIR-V, then SPIRV-Cross to GLSL.
pkg_check_modules(SPIRV_CROSS REQUIRED IMPORTED_TARGET spirv-cross-c-shared)
target_link_libraries(engine_deps INTERFACE
  glslang SPIRV glslang-default-resource-limits MachineIndependent GenericCodeGen OSDependent OGLCompiler HLSL
  SPIRV-Tools-opt SPIRV-Tools PkgConfig::SPIRV_CROSS)
target_compile_definitions(engine_deps INTERFACE ENABLE_HLSL=1)
