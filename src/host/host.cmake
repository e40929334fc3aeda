# The application root: GameApp, the animation event bridge and the export lists.
#
# GameApp reaches up to subsystems added after this folder (the script loaders, the resource
# manager, the looper manager, the HTTP helpers). Each is linked only when its target and header
# exist once the whole tree is configured; the matching VESPERIN_HOST_HAVE_* definition switches
# the code on. Set VESPERIN_HOST_REQUIRE_ALL to turn a missing one into a configure error.
option(VESPERIN_HOST_REQUIRE_ALL "Fail the configure step when a subsystem GameApp uses is missing" OFF)

vesperin_library(host
  SOURCES game_app.cpp animation_event_convert.cpp export_lists.cpp
  DEPS vesperin::hostbase vesperin::script vesperin::sched vesperin::engine vesperin::security)
vesperin_lua_bindings(vesperin_host
  SOURCES game_app_lua.cpp animation_event_convert_lua.cpp)

function(vesperin_host_link_optional)
  set(src ${PROJECT_SOURCE_DIR}/src)
  # switch  target  header
  set(parts
    LOADERS vesperin_loaders host/loaders/loader.h
    RESOURCE_MANAGER vesperin_resources resources/resource_manager.h
    LOOPER_MANAGER vesperin_sched sched/looper_manager.h
    HTTP vesperin_http http/web_request_caching_extensions.h)
  list(LENGTH parts n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 3)
    math(EXPR t "${i} + 1")
    math(EXPR h "${i} + 2")
    list(GET parts ${i} switch)
    list(GET parts ${t} target)
    list(GET parts ${h} header)
    if(TARGET ${target} AND EXISTS ${src}/${header})
      target_link_libraries(vesperin_host PUBLIC ${target})
      target_compile_definitions(vesperin_host PRIVATE VESPERIN_HOST_HAVE_${switch}=1)
      if(TARGET vesperin_host_lua)
        target_compile_definitions(vesperin_host_lua PRIVATE VESPERIN_HOST_HAVE_${switch}=1)
      endif()
    elseif(VESPERIN_HOST_REQUIRE_ALL)
      message(FATAL_ERROR "GameApp needs ${target} (${header})")
    else()
      message(STATUS "GameApp builds without ${target} (${header} or its target is missing)")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vesperin_host_link_optional)
