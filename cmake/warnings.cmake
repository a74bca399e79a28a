# Compiler warnings for this project's own targets, as the interface target
# qx_warnings. The top-level file links it into every target the project
# builds, once they are all declared; as a usage requirement it never
# reaches a project that adds this one, nor one that this one adds.
# QX_WERROR turns them into errors (CI builds with it: the tree has none).
option(QX_WERROR "Treat compiler warnings of the project's own code as errors" OFF)
add_library(qx_warnings INTERFACE)
target_compile_options(qx_warnings INTERFACE -Wall -Wextra)
if(QX_WERROR)
  target_compile_options(qx_warnings INTERFACE -Werror)
endif()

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
