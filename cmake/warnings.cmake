# Compiler warnings for this project's own targets, as the interface target
# qx_warnings. The top-level file links it into every target the project
# builds, once they are all declared; as a usage requirement it never
# reaches a project that adds this one, nor one that this one adds.
add_library(qx_warnings INTERFACE)
target_compile_options(qx_warnings INTERFACE -Wall -Wextra)

# Links qx_warnings into every compiled target declared in directory and
# the directories below it.
function(qx_link_warnings_below directory)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE qx_warnings)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    qx_link_warnings_below("${subdirectory}")
  endforeach()
endfunction()
