# The script runtime: environment, references and the binding layer. The only target that links
# LuaJIT; bindings elsewhere reach it through this target.
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)

set(script_modules_dep)
if(TARGET vesperin_script_modules)
  set(script_modules_dep vesperin_script_modules)
endif()

vesperin_library(script
  SOURCES binding.cpp class_info.cpp environment.cpp event.cpp function.cpp reference.cpp stubs.cpp
  DEPS vesperin::engine_core PkgConfig::LUAJIT
  PRIVATE_DEPS ${script_modules_dep})
if(script_modules_dep)
  target_compile_definitions(vesperin_script PRIVATE VESPERIN_HAVE_SCRIPT_MODULES=1)
endif()
