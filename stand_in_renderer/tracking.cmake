# The face tracker (src/tracking/) of config.ini's follow = face, in
# qx3d_renderer_static: it runs where the frame is, in the library's
# process, and hands the pose to the drawing (inline or in a render worker).
# With dlib (Debian's libdlib-dev, scripts/packages/tracking.txt; on
# Windows the cross build's own, built from Debian's source package by
# scripts/windows/build_deps.sh) it finds and follows the face; without it
# (a machine without dlib) a tracker that never finds a face, so the keys
# still work and frames come back as without tracking.
find_package(dlib CONFIG QUIET)
if(dlib_FOUND)
  set(qx3d_tracking_default ON)
else()
  set(qx3d_tracking_default OFF)
endif()
option(QX3D_WITH_TRACKING "Follow the face in the frame with dlib (OFF: never finds a face)"
  ${qx3d_tracking_default})
if(QX3D_WITH_TRACKING AND NOT dlib_FOUND)
  message(FATAL_ERROR "QX3D_WITH_TRACKING needs dlib's CMake package (Debian: scripts/packages/tracking.txt)")
endif()
if(QX3D_WITH_TRACKING)
  # The tracker's tests and benchmark read model files with dlib too.
  set_target_properties(dlib::dlib PROPERTIES IMPORTED_GLOBAL TRUE)
endif()

# The pure pieces, the same in every build: the filter, the measures on the
# landmarks, the follow weight.
target_sources(qx3d_renderer_static PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/tracking/face_measures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/tracking/follow_weight.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/tracking/head_pose.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/tracking/one_euro_filter.cpp
)
if(QX3D_WITH_TRACKING)
  target_sources(qx3d_renderer_static PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/src/tracking/face_detector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/tracking/face_likeness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/tracking/face_search.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/tracking/face_tracker_dlib.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/tracking/frontal_detector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/tracking/landmark_fitter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/tracking/landmark_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/tracking/landmark_overlay.cpp
  )
  # dlib's headers only in the tracker's own files.
  target_link_libraries(qx3d_renderer_static PRIVATE dlib::dlib)
  target_compile_definitions(qx3d_renderer_static PUBLIC QX3D_WITH_TRACKING=1)
else()
  target_sources(qx3d_renderer_static PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/src/tracking/face_tracker_none.cpp)
endif()
