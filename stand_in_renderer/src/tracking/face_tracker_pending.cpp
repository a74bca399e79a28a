// Stands in for the face tracker until it is built in: a follow = face
// handle fails its create, saying that this build cannot follow a face.
#include "core/error_codes.h"
#include "tracking/face_tracker.h"

namespace qx3d {

int32_t FaceTracker::Create(const TrackingConfig&, float, std::unique_ptr<FaceTracker>*, std::string* error) {
    *error = "this build has no face tracker";
    return kErrInternal;
}

}  // namespace qx3d
