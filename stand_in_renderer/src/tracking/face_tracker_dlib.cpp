// The tracker of the build with dlib: detector now and then, landmarks
// every frame, measures, smoothing and the follow weight.
#include <algorithm>
#include <cmath>

#include "core/error_codes.h"
#include "core/logger.h"
#include "tracking/face_detector.h"
#include "tracking/face_likeness.h"
#include "tracking/face_measures.h"
#include "tracking/face_search.h"
#include "tracking/face_tracker.h"
#include "tracking/follow_weight.h"
#include "tracking/head_pose.h"
#include "tracking/landmark_fitter.h"
#include "tracking/landmark_model.h"
#include "tracking/landmark_overlay.h"
#include "tracking/one_euro_filter.h"

namespace qx3d {
namespace {

// Faces narrower than this many pixels are too small to fit landmarks to.
constexpr float kSmallestFace = 24.0f;
// A fit whose shape lies further than this (in face widths, root mean
// square) from the mean face is not on a face. A face followed already may
// be turned further: the mean face turned rigidly by 60 degrees of yaw
// measures 0.19, by 40 of pitch 0.12, and the likeness to its last
// confirmation (face_likeness.h) tells it from a fit on something else.
constexpr float kMostDistortion = 0.12f;
constexpr float kMostFollowedDistortion = 0.2f;
// While searching, a search of the whole frame spreads over this many
// frames (face_search.h); while a face is followed, one for a larger face
// elsewhere (larger by this much, so that two faces alike do not take
// turns) begins every two seconds and spreads over them; and the
// face's own box is checked every other frame, to tell that it is still
// there (a face gone is then noticed on the next frame at the latest).
constexpr int kSearchFrames = 28;
constexpr float kRecheckSeconds = 2.0f;
constexpr float kLargerFace = 1.25f;
constexpr int kConfirmInterval = 2;
// A face found this many face widths or more from the one followed a moment
// ago is a cut (another camera, a jump in the video): the avatar goes there
// at once, its smoothing started again. One found nearer, coming back after
// a loss, is joined from the held pose within the follow weight's return
// time.
constexpr float kCutWidths = 2.0f;
// The detector's box of a face against the landmarks' box.
constexpr float kDetectorBoxShare = 0.88f;
// A fit whose box's centre lies within this many face widths of the frame's
// edge is tried again from a box this many widths further inside.
constexpr float kEdgeZone = 0.15f;
constexpr float kEdgeShift = 0.3f;
// A lost face whose box's centre lies within this many face widths of the
// frame's edge may come back in there.
constexpr float kNearEdgeWidths = 0.75f;
// The one-euro filter's cutoff for the values' speed.
constexpr float kSpeedCutoff = 1.0f;
constexpr float kRadian = 57.2957795f;

// The smoothed values of the pose, each filtered in units of about the
// same size to a viewer: positions and size in face widths, angles in
// radians, expressions as they are.
enum Channel { kX, kY, kSize, kYaw, kPitch, kRoll, kBlinkL, kBlinkR, kMouth, kSmile, kChannels };

bool Finite(const LandmarkSet& points) {
    for (const auto& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
    return true;
}

float Distance(const FaceBox& a, const FaceBox& b) {
    return std::hypot(a.centre_x - b.centre_x, a.centre_y - b.centre_y);
}

// Whether two boxes are on the same face: centres within half a width,
// sizes within a half of each other.
bool SameFace(const FaceBox& a, const FaceBox& b) {
    const float dx = a.centre_x - b.centre_x, dy = a.centre_y - b.centre_y;
    const float ratio = a.width / b.width;
    return std::hypot(dx, dy) < 0.5f * std::max(a.width, b.width) && ratio > 0.67f && ratio < 1.5f;
}

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

class DlibFaceTracker : public FaceTracker {
public:
    DlibFaceTracker(const TrackingConfig& config, float fps, std::shared_ptr<const LandmarkModel> model)
        : model_(model),
          fitter_(model),
          weight_(fps, FollowWeight::Timing()),
          recheck_frames_(std::max(1, static_cast<int>(std::lround(kRecheckSeconds * fps)))),
          blend_step_(1.0f / std::max(1.0f, std::round(FollowWeight::Timing().return_seconds * fps))),
          show_(config.show == TrackingShow::kLandmarks) {
        for (int c = 0; c < kChannels; ++c) {
            filters_[c] = OneEuroFilter(config.min_cutoff, config.beta, kSpeedCutoff, fps);
        }
    }

    void Track(const uint8_t* pixels, const FrameShape& shape, FollowPose* pose) override {
        const bool found = FindFace(pixels, shape);
        weight_.Step(found);
        // A face followed again after a loss, or another one switched to:
        // far from the last followed face it is a cut, and the avatar goes
        // there at once; nearer, it moves there from the held pose quickly.
        const bool rejoined = weight_.returned() || (switched_ && weight_.following());
        const bool cut = rejoined && Distance(box_, followed_) > kCutWidths * followed_.width;
        if (weight_.candidate_began() || rejoined) {
            for (auto& f : filters_) f.Reset();
            unit_ = std::max(kSmallestFace, box_.width);
        }
        if (found) Measure(shape);
        if (rejoined) {
            blend_ = cut ? 1.0f : 0.0f;
            blend_from_ = held_;
        } else if (weight_.started()) {
            // A new face: the weight's easing moves the avatar onto it.
            blend_ = 1.0f;
        }
        if (found && weight_.following()) followed_ = box_;
        LogChange();
        FollowPose out = held_;
        if (weight_.following()) {
            blend_ = std::min(1.0f, blend_ + blend_step_);
            const float t = blend_ * blend_ * (3.0f - 2.0f * blend_);
            out = live_;
            if (t < 1.0f) {
                out.face_x = Lerp(blend_from_.face_x, live_.face_x, t);
                out.face_y = Lerp(blend_from_.face_y, live_.face_y, t);
                out.face_size = Lerp(blend_from_.face_size, live_.face_size, t);
                out.yaw = Lerp(blend_from_.yaw, live_.yaw, t);
                out.pitch = Lerp(blend_from_.pitch, live_.pitch, t);
                out.roll = Lerp(blend_from_.roll, live_.roll, t);
            }
            held_ = out;
        }
        out.weight = weight_.weight();
        *pose = out;
    }

    void DrawOverlay(uint8_t* pixels, const FrameShape& shape) const override {
        if (!show_ || !found_) return;
        DrawLandmarks(pixels, shape, landmarks_);
        DrawHeadAxes(pixels, shape, landmarks_[30], angles_, FaceWidth(landmarks_) * 0.5f);
    }

private:
    // An info line when a face begins to be followed, is lost (its hold run
    // out) and is found again: once each, never on every frame.
    void LogChange() {
        constexpr char kWhere[] = "track";
        if (weight_.following()) ++span_frames_;
        // A face back within the hold was never reported lost.
        if (weight_.started() && (!weight_.returned() || lost_at_ >= 0)) {
            if (lost_at_ < 0) {
                Log(kLogInfo, kWhere, "a face found at (%.0f, %.0f), %.0f pixels wide: following it", box_.centre_x,
                    box_.centre_y, box_.width);
            } else {
                Log(kLogInfo, kWhere,
                    "a face found again at (%.0f, %.0f), %.0f pixels wide, after %ld frames without one: following it",
                    box_.centre_x, box_.centre_y, box_.width, frame_ - lost_at_);
            }
            span_frames_ = 1;
            lost_at_ = -1;
        } else if (weight_.ended()) {
            Log(kLogInfo, kWhere, "the face lost after %ld frames followed", span_frames_);
            lost_at_ = frame_;
        }
    }

    // Fits the landmarks from the last frame's face, or finds a face first.
    bool FindFace(const uint8_t* pixels, const FrameShape& shape) {
        ++frame_;
        switched_ = false;
        if (tracking_) {
            const FaceBox followed = box_;
            tracking_ = FitAt(pixels, shape, box_, weight_.following() ? kMostFollowedDistortion : kMostDistortion);
            // The detector must see the face in its box on each frame that
            // confirms a new face, and now and then while it is followed
            // (a fit on something else still gives a shape). A followed face
            // the frontal detector misses (turned far aside or down) is
            // still there when it looks as it did at the last confirmation.
            // A fit between confirmations on something that looks otherwise
            // (the frame after a cut) is confirmed at once, so that the
            // search for the face begins on the next frame.
            if (tracking_ && (!weight_.following() || frame_ - last_confirm_ >= kConfirmInterval ||
                              !likeness_.Alike(pixels, shape, box_))) {
                last_confirm_ = frame_;
                tracking_ = detector_.ConfirmAt(pixels, shape, box_) ||
                            (weight_.following() && likeness_.Alike(pixels, shape, box_));
                if (tracking_) Remember(pixels, shape);
            }
            // Every two seconds a search for a larger face elsewhere
            // begins, its share run on the frames between the confirmations
            // (so that no frame pays for both).
            if (tracking_ && last_confirm_ != frame_) {
                if (!rechecking_ || (search_.Done() && frame_ - search_began_ >= recheck_frames_)) {
                    search_.Begin(shape, kLargerFace * box_.width, std::max(1, recheck_frames_ / kConfirmInterval));
                    search_began_ = frame_;
                    rechecking_ = true;
                }
                FaceBox other;
                const FaceBox fitted = box_;
                if (search_.Continue(pixels, shape, &other) && !SameFace(other, fitted) &&
                    other.width > kLargerFace * fitted.width) {
                    switched_ = FitAt(pixels, shape, other);
                    if (switched_) Remember(pixels, shape);
                }
            }
            found_ = tracking_;
            // Lost: the whole frame is searched from the next frame on (a
            // cut shows the face elsewhere), faces of the size last
            // confirmed first (a fit between confirmations may already be
            // on the frame after a cut, at another size), and the last box
            // tried meanwhile.
            if (!tracking_) {
                box_ = followed;
                BeginSearch(shape, weight_.following() ? confirmed_.width * kDetectorBoxShare : 0.0f);
            }
            return found_;
        }
        found_ = false;
        // A face that the likely scales' share found on the last frame,
        // fitted now from the detector's box (its detection confirms it):
        // that share costs more than a searching frame's, so the fit waits
        // for this frame, which pays for nothing else. A fit that fails
        // leaves the search to go on from the next frame.
        if (has_found_) {
            has_found_ = false;
            return TakeUp(pixels, shape, searched_);
        }
        // While the avatar still follows in part, the face is looked for
        // where it was on every frame (a face back from the frame's edge, or
        // one that the confirmation missed once): a fit and a confirmation.
        // Away from the edge, a place that no longer looks like the face
        // (a cut) is not tried: those frames pay for the search instead.
        if (weight_.weight() > 0.0f && MayBeBackAt(pixels, shape, followed_) && FitAt(pixels, shape, followed_) &&
            detector_.ConfirmAt(pixels, shape, box_)) {
            tracking_ = found_ = true;
            last_confirm_ = frame_;
            Remember(pixels, shape);
            rechecking_ = false;
            return true;
        }
        if (rechecking_ || search_.Done()) BeginSearch(shape, 0.0f);
        FaceBox detected;
        if (!search_.Continue(pixels, shape, &detected)) return false;
        if (search_.RanLikely()) {
            searched_ = detected;
            has_found_ = true;
            return false;
        }
        return TakeUp(pixels, shape, detected);
    }

    // Keeps how the face in `box_` looks and its size, as confirmed now.
    void Remember(const uint8_t* pixels, const FrameShape& shape) {
        likeness_.Remember(pixels, shape, box_);
        confirmed_ = box_;
    }

    // Follows the face the search found at `detected` when the landmarks
    // fit there; the detection is its confirmation.
    bool TakeUp(const uint8_t* pixels, const FrameShape& shape, const FaceBox& detected) {
        tracking_ = found_ = FitAt(pixels, shape, detected);
        last_confirm_ = frame_;
        if (tracking_) {
            rechecking_ = false;
            Remember(pixels, shape);
        }
        return found_;
    }

    // Whether a face lost at `place` may be there again: near the frame's
    // edge (a face coming back in looks only in part as it did), or where
    // the place still looks like the face.
    bool MayBeBackAt(const uint8_t* pixels, const FrameShape& shape, const FaceBox& place) const {
        const float margin = kNearEdgeWidths * place.width;
        const bool near_edge = place.centre_x < margin || place.centre_y < margin ||
                               place.centre_x > static_cast<float>(shape.width) - margin ||
                               place.centre_y > static_cast<float>(shape.height) - margin;
        return near_edge || likeness_.Alike(pixels, shape, place);
    }

    // A search of the whole frame, faces about `likely` wide first.
    void BeginSearch(const FrameShape& shape, float likely) {
        search_.Begin(shape, 0.0f, kSearchFrames, likely);
        search_began_ = frame_;
        rechecking_ = false;
    }

    // Fits the landmarks in `start` and keeps them with the box around them
    // when they are a plausible face in the frame. Near the frame's edge the
    // frame is mirrored beyond it (landmark_fitter.cpp), which makes a face
    // centred on the edge a fixed point of the fit: a fit ending there is
    // tried again from a box further inside, which finds a face that has
    // moved back in, and comes back to the edge for one still there.
    bool FitAt(const uint8_t* pixels, const FrameShape& shape, const FaceBox& start,
               float most_distortion = kMostDistortion) {
        if (!FitOnce(pixels, shape, start, most_distortion)) return false;
        const float reach = kEdgeZone * box_.width;
        const float w = static_cast<float>(shape.width), h = static_cast<float>(shape.height);
        const float in_x = box_.centre_x < reach ? 1.0f : (box_.centre_x > w - reach ? -1.0f : 0.0f);
        const float in_y = box_.centre_y < reach ? 1.0f : (box_.centre_y > h - reach ? -1.0f : 0.0f);
        if (in_x == 0.0f && in_y == 0.0f) return true;
        const FaceBox at_edge = box_;
        const LandmarkSet edge_landmarks = landmarks_;
        const float edge_distortion = distortion_;
        FaceBox inside = at_edge;
        inside.centre_x += in_x * kEdgeShift * at_edge.width;
        inside.centre_y += in_y * kEdgeShift * at_edge.width;
        if (FitOnce(pixels, shape, inside, most_distortion) && Distance(box_, at_edge) > kEdgeZone * at_edge.width)
            return true;
        box_ = at_edge;
        landmarks_ = edge_landmarks;
        distortion_ = edge_distortion;
        return true;
    }

    bool FitOnce(const uint8_t* pixels, const FrameShape& shape, const FaceBox& start, float most_distortion) {
        LandmarkSet fitted;
        fitter_.Fit(pixels, shape, start, &fitted);
        if (!Finite(fitted)) return false;
        const FaceBox box = fitter_.BoxAround(fitted);
        const float longer = static_cast<float>(std::max(shape.width, shape.height));
        if (!(box.width >= kSmallestFace) || box.width > 2.0f * longer) return false;
        if (box.centre_x < 0.0f || box.centre_y < 0.0f || box.centre_x >= shape.width || box.centre_y >= shape.height)
            return false;
        const float distortion = fitter_.ShapeDistortion(fitted);
        if (!(distortion <= most_distortion)) return false;
        landmarks_ = fitted;
        distortion_ = distortion;
        box_ = box;
        return true;
    }

    // The live pose from this frame's landmarks, smoothed.
    void Measure(const FrameShape& shape) {
        const Point2f centre = FaceCentre(landmarks_);
        const float width = FaceWidth(landmarks_);
        angles_ = EstimateHeadAngles(model_->mean_shape, landmarks_);
        const float raw[kChannels] = {
            centre.x / unit_,
            centre.y / unit_,
            width / unit_,
            angles_.yaw / kRadian,
            angles_.pitch / kRadian,
            angles_.roll / kRadian,
            EyeClosing(EyeAspectRatio(landmarks_, 42)),
            EyeClosing(EyeAspectRatio(landmarks_, 36)),
            MouthOpening(landmarks_),
            Smile(landmarks_),
        };
        float v[kChannels];
        for (int c = 0; c < kChannels; ++c) v[c] = filters_[c].Filter(raw[c]);
        const float w = static_cast<float>(shape.width), h = static_cast<float>(shape.height);
        live_.face_x = v[kX] * unit_ / w;
        live_.face_y = v[kY] * unit_ / h;
        live_.face_size = v[kSize] * unit_ / h;
        live_.yaw = v[kYaw] * kRadian;
        live_.pitch = v[kPitch] * kRadian;
        live_.roll = v[kRoll] * kRadian;
        // The person's left eye is the one on the frame's right (42-47).
        live_.blink_left = std::clamp(v[kBlinkL], 0.0f, 1.0f);
        live_.blink_right = std::clamp(v[kBlinkR], 0.0f, 1.0f);
        live_.mouth_open = std::clamp(v[kMouth], 0.0f, 1.0f);
        live_.smile = std::clamp(v[kSmile], 0.0f, 1.0f);
    }

    std::shared_ptr<const LandmarkModel> model_;
    LandmarkFitter fitter_;
    FaceDetector detector_;
    FaceLikeness likeness_;  // the followed face's looks at its last confirmation
    FaceSearch search_;
    FollowWeight weight_;
    OneEuroFilter filters_[kChannels];
    const int recheck_frames_;
    const float blend_step_;
    const bool show_;

    long frame_ = 0;
    long search_began_ = 0;
    long span_frames_ = 0;  // frames followed since the face was found (again)
    long lost_at_ = -1;     // the frame whose hold ran out, while the weight eases off
    long last_confirm_ = 0;
    bool rechecking_ = false;  // the search is for a larger face than the one followed
    bool switched_ = false;
    bool tracking_ = false;
    bool found_ = false;
    bool has_found_ = false;  // the search found a face at `searched_` on the last frame
    FaceBox searched_;
    FaceBox box_;
    FaceBox followed_;   // the box of the face last followed
    FaceBox confirmed_;  // the box of the face at its last confirmation
    LandmarkSet landmarks_;
    HeadAngles angles_;
    float distortion_ = 0.0f;
    float unit_ = 100.0f;
    FollowPose live_;
    FollowPose held_;
    FollowPose blend_from_;
    float blend_ = 1.0f;
};

}  // namespace

int32_t FaceTracker::Create(const TrackingConfig& config, float frames_per_second, std::unique_ptr<FaceTracker>* out,
                            std::string* error) {
    std::shared_ptr<const LandmarkModel> model;
    const int32_t status = SharedLandmarkModel(config.model, &model, error);
    if (status != kOk) return status;
    const float fps = std::isfinite(frames_per_second) && frames_per_second > 0.0f ? frames_per_second : 30.0f;
    try {
        out->reset(new DlibFaceTracker(config, fps, std::move(model)));
    } catch (const std::bad_alloc&) {
        *error = "out of memory for the face tracker";
        return kErrInternal;
    }
    return kOk;
}

}  // namespace qx3d
