// What an accepted input of the stand-in renderer's readers must give, shared
// by the reader fuzz targets and by the replay of their regression inputs in
// the normal suite (tests/stress/reader_regression_test.cpp). Each function
// reads one input and returns an empty text when every promise holds, or
// says which one is broken.
#ifndef QX_FUZZ_READER_CHECKS_H
#define QX_FUZZ_READER_CHECKS_H

#include <string>

namespace qx_fuzz {

// config.ini: result 0, 6 or 7, a reason on refusal; on success a mesh file
// and every value inside its documented range (finite).
std::string CheckAvatarConfigText(const std::string& text);

// params.json: result 0, 6 or 7, a reason on refusal; on success every
// pendant with a mesh file and finite numbers.
std::string CheckPendantParamsText(const std::string& text);

// A glTF file (.glb when `bytes` start with "glTF", else .gltf), written
// into `dir`: result 0, 7 or 8, a reason on refusal; on success indices
// inside their vertices, material and texture references inside their
// lists, texture pixels matching their size.
std::string CheckGltfBytes(const std::string& bytes, const std::string& dir);

#if QX3D_WITH_TRACKING
// A face landmark model file: result 0 or 8, a reason on refusal; on
// success 68 finite mean points and every tree's splits, leaves and feature
// pixels inside their arrays, and a fit with it on a small frame stays
// inside the frame's and the model's memory and gives finite landmarks.
std::string CheckLandmarkModelBytes(const std::string& bytes);
#endif

}  // namespace qx_fuzz

#endif
