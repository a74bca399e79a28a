#include "tracking/head_pose.h"

#include <cmath>

namespace qx3d {
namespace {

constexpr float kDegrees = 57.2957795f;

// The landmarks the fit uses: brows, nose, eyes and lips. The jaw's points
// lie on the face's outline, which slides over the cheek as the head turns.
constexpr int kFirstFitted = 17;

// Depths of a frontal face, the eyes' plane at 0, the nose tip in front.
constexpr float kDepths[68] = {
    // jaw 0-16, from the ear on the frame's left round the chin
    -0.45f,
    -0.42f,
    -0.36f,
    -0.30f,
    -0.22f,
    -0.14f,
    -0.07f,
    -0.02f,
    0.00f,
    -0.02f,
    -0.07f,
    -0.14f,
    -0.22f,
    -0.30f,
    -0.36f,
    -0.42f,
    -0.45f,
    // brows 17-21, 22-26 (outer end first on the left, last on the right)
    -0.12f,
    -0.04f,
    0.00f,
    0.02f,
    0.02f,
    0.02f,
    0.02f,
    0.00f,
    -0.04f,
    -0.12f,
    // nose bridge 27-30 to the tip, nostrils 31-35
    0.02f,
    0.06f,
    0.10f,
    0.18f,
    0.06f,
    0.09f,
    0.11f,
    0.09f,
    0.06f,
    // eye 36-41: outer corner, upper lid, inner corner, lower lid
    -0.08f,
    -0.03f,
    -0.03f,
    -0.04f,
    -0.04f,
    -0.04f,
    // eye 42-47: inner corner, upper lid, outer corner, lower lid
    -0.04f,
    -0.03f,
    -0.03f,
    -0.08f,
    -0.04f,
    -0.04f,
    // outer lips 48-59: corner, upper lip, corner, lower lip
    -0.04f,
    0.02f,
    0.05f,
    0.06f,
    0.05f,
    0.02f,
    -0.04f,
    0.02f,
    0.04f,
    0.05f,
    0.04f,
    0.02f,
    // inner lips 60-67
    -0.02f,
    0.04f,
    0.05f,
    0.04f,
    -0.02f,
    0.04f,
    0.05f,
    0.04f,
};

struct Vec3 {
    double x, y, z;
};
double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Scaled(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 Minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
bool Normalise(Vec3* a) {
    const double n = std::sqrt(Dot(*a, *a));
    if (!(n > 1e-12)) return false;
    *a = Scaled(*a, 1.0 / n);
    return true;
}

// Solves the symmetric 3x3 system m x = b (Cramer's rule); false when singular.
bool Solve3(const double m[3][3], const double b[3], double x[3]) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!(std::fabs(det) > 1e-18)) return false;
    for (int c = 0; c < 3; ++c) {
        double t[3][3];
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) t[r][k] = k == c ? b[r] : m[r][k];
        x[c] = (t[0][0] * (t[1][1] * t[2][2] - t[1][2] * t[2][1]) - t[0][1] * (t[1][0] * t[2][2] - t[1][2] * t[2][0]) +
                t[0][2] * (t[1][0] * t[2][1] - t[1][1] * t[2][0])) /
               det;
    }
    return true;
}

}  // namespace

const float* FaceDepths() { return kDepths; }

HeadAngles EstimateHeadAngles(const float* mean_shape, const LandmarkSet& points) {
    // Both sides about their centroids, y turned up so that the model and
    // the camera are right-handed with z towards the viewer.
    constexpr int n = 68 - kFirstFitted;
    double mx = 0, my = 0, mz = 0, px = 0, py = 0;
    for (int i = kFirstFitted; i < 68; ++i) {
        mx += mean_shape[2 * i];
        my += mean_shape[2 * i + 1];
        mz += kDepths[i];
        px += points[i].x;
        py += points[i].y;
    }
    mx /= n;
    my /= n;
    mz /= n;
    px /= n;
    py /= n;
    double a[3][3] = {}, bu[3] = {}, bv[3] = {};
    for (int i = kFirstFitted; i < 68; ++i) {
        const double m[3] = {mean_shape[2 * i] - mx, -(mean_shape[2 * i + 1] - my), kDepths[i] - mz};
        const double u = points[i].x - px, v = -(points[i].y - py);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) a[r][c] += m[r] * m[c];
            bu[r] += m[r] * u;
            bv[r] += m[r] * v;
        }
    }
    HeadAngles angles;
    double r1[3], r2[3];
    if (!Solve3(a, bu, r1) || !Solve3(a, bv, r2)) return angles;
    // The camera's x and y rows of the rotation, scaled alike: made
    // orthonormal, shared evenly between the two.
    Vec3 x{r1[0], r1[1], r1[2]}, y{r2[0], r2[1], r2[2]};
    if (!Normalise(&x) || !Normalise(&y)) return angles;
    const double e = Dot(x, y);
    Vec3 x2 = Minus(x, Scaled(y, 0.5 * e)), y2 = Minus(y, Scaled(x, 0.5 * e));
    if (!Normalise(&x2) || !Normalise(&y2)) return angles;
    const Vec3 z = Cross(x2, y2);
    // The rotation as Ry(yaw) Rx(-pitch) Rz(roll): yaw and pitch from where
    // the face's forward (+z) direction points in the camera, roll from the
    // camera's y row, which the turn about y leaves alone.
    const Vec3 forward{x2.z, y2.z, z.z};
    angles.yaw = static_cast<float>(std::atan2(forward.x, forward.z) * kDegrees);
    angles.pitch = static_cast<float>(std::atan2(forward.y, std::hypot(forward.x, forward.z)) * kDegrees);
    angles.roll = static_cast<float>(std::atan2(y2.x, y2.y) * kDegrees);
    angles.axis_x = {static_cast<float>(x2.x), static_cast<float>(-y2.x)};
    angles.axis_y = {static_cast<float>(x2.y), static_cast<float>(-y2.y)};
    angles.axis_z = {static_cast<float>(x2.z), static_cast<float>(-y2.z)};
    return angles;
}

}  // namespace qx3d
