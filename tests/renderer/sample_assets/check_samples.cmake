# The committed samples are exactly what tools/sample_avatar writes:
#   cmake -DGENERATOR=<sample_avatar> -DSAMPLES=<samples/> -DOUT=<scratch> -P check_samples.cmake
# After a change of the generator: cmake --build build --target regenerate_samples
set(files mesh/sample_avatar.glb mesh/sample_avatar.vrm mesh/sample_avatar_vrm0.vrm
  pendants/hat/hat.glb pendants/glasses/glasses.glb)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/mesh ${OUT}/pendants/hat ${OUT}/pendants/glasses)
execute_process(COMMAND ${GENERATOR} ${OUT} RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed: ${result}")
endif()
foreach(f ${files})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${f} ${SAMPLES}/${f} RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "samples/${f} is not what the generator writes: cmake --build build --target regenerate_samples")
  endif()
endforeach()
