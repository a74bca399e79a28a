# The face tracker's suites (stand_in_renderer/src/tracking/): the pure
# measures, filter and follow weight in every build; the tracker on frames
# made from python3-skimage's photographs and from dlib's example faces with
# their hand-placed landmarks (libdlib19.1's documentation) where it is built
# with dlib (they skip when the model or the photographs are not installed).
add_executable(renderer_tracking_measures_tests tracking_measures_test.cpp)
target_link_libraries(renderer_tracking_measures_tests PRIVATE qx3d_renderer_static qx3d_internals GTest::gtest_main)
gtest_discover_tests(renderer_tracking_measures_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# (Not on Windows: through windows.h, which dlib's headers bring in there,
# the suite's variables `near` and `far` are macros. The Windows build runs
# the tracker through the exports, in follow_face_test.cpp.)
if(QX3D_WITH_TRACKING AND NOT WIN32)
  add_executable(renderer_face_tracker_tests face_tracker_test.cpp face_following_test.cpp
    support/photo_frames.cpp support/marked_faces.cpp)
  target_link_libraries(renderer_face_tracker_tests PRIVATE
    qx3d_renderer_static qx3d_internals qx3d_renderer_test_support dlib::dlib GTest::gtest_main Threads::Threads)
  gtest_discover_tests(renderer_face_tracker_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()

# On Windows the tracker's default landmark model lies beside QX3DAvatar.dll,
# where a user puts it: in the test build a link there to Debian's
# (libdlib-data), for the suites under Wine that follow a face.
set(qx3d_debian_landmark_model /usr/share/dlib/shape_predictor_68_face_landmarks.dat)
if(WIN32 AND QX3D_WITH_TRACKING AND EXISTS ${qx3d_debian_landmark_model})
  file(MAKE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  file(CREATE_LINK ${qx3d_debian_landmark_model}
       ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/shape_predictor_68_face_landmarks.dat SYMBOLIC)
endif()
