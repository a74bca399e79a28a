/*
 * Builds 4x4 float matrices stored column by column and applies them to column vectors, so in a
 * product a * b the right factor acts first. The builders start from the identity or from zeros
 * and write just the entries that differ. NormalMatrix goes through Inverse, and
 * RotationEulerDegrees through the three axis rotations. No state is kept between calls. Inverse
 * and Normalize answer degenerate input with a fixed fallback instead of an error, so callers that
 * care must check beforehand.
 */
#include "math3d.h"

#include <cmath>

namespace qx3d {

Mat4 Mat4::Identity() {
    // The braces matter: m has no initializer of its own, so without them the twelve entries off
    // the diagonal would be indeterminate.
    Mat4 r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.at(row, k) * b.at(k, col);
            r.at(row, col) = sum;
        }
    }
    return r;
}

Vec4 operator*(const Mat4& a, const Vec4& v) {
    const float in[4] = {v.x, v.y, v.z, v.w};
    float out[4];
    for (int row = 0; row < 4; ++row) {
        out[row] = a.at(row, 0) * in[0] + a.at(row, 1) * in[1] + a.at(row, 2) * in[2] + a.at(row, 3) * in[3];
    }
    return {out[0], out[1], out[2], out[3]};
}

Mat4 Translation(float x, float y, float z) {
    Mat4 r = Mat4::Identity();
    // The offsets go in the last column, which a product multiplies by w: a point with w = 1
    // moves, a direction with w = 0 does not.
    r.at(0, 3) = x;
    r.at(1, 3) = y;
    r.at(2, 3) = z;
    return r;
}

Mat4 Scaling(float x, float y, float z) {
    Mat4 r = Mat4::Identity();
    r.at(0, 0) = x;
    r.at(1, 1) = y;
    r.at(2, 2) = z;
    return r;
}

Mat4 RotationX(float a) {
    Mat4 r = Mat4::Identity();
    const float c = std::cos(a), s = std::sin(a);
    r.at(1, 1) = c;
    // A positive angle turns +y towards +z: at 90 degrees (0, 1, 0) becomes (0, 0, 1).
    r.at(1, 2) = -s;
    r.at(2, 1) = s;
    r.at(2, 2) = c;
    return r;
}

Mat4 RotationY(float a) {
    Mat4 r = Mat4::Identity();
    const float c = std::cos(a), s = std::sin(a);
    r.at(0, 0) = c;
    // The minus sign sits below the diagonal here, unlike in the other two rotations, so that a
    // positive angle turns +z towards +x.
    r.at(0, 2) = s;
    r.at(2, 0) = -s;
    r.at(2, 2) = c;
    return r;
}

Mat4 RotationZ(float a) {
    Mat4 r = Mat4::Identity();
    const float c = std::cos(a), s = std::sin(a);
    r.at(0, 0) = c;
    r.at(0, 1) = -s;
    r.at(1, 0) = s;
    r.at(1, 1) = c;
    return r;
}

Mat4 RotationEulerDegrees(float yaw, float pitch, float roll) {
    // A point is rolled first, then pitched, then yawed, each about the fixed axes. With yaw and
    // pitch at 90 and roll at 0, (0, 1, 0) goes to (0, 0, 1) and then to (1, 0, 0).
    return RotationY(Radians(yaw)) * RotationX(Radians(pitch)) * RotationZ(Radians(roll));
}

Mat4 RotationQuaternion(float x, float y, float z, float w) {
    Mat4 r = Mat4::Identity();
    // Valid for a unit quaternion only, since nothing is normalized here. With z = w = 0.7071 this
    // entry is 0 and the next is -1, a 90 degree turn about z.
    r.at(0, 0) = 1 - 2 * (y * y + z * z);
    r.at(0, 1) = 2 * (x * y - z * w);
    r.at(0, 2) = 2 * (x * z + y * w);
    r.at(1, 0) = 2 * (x * y + z * w);
    r.at(1, 1) = 1 - 2 * (x * x + z * z);
    r.at(1, 2) = 2 * (y * z - x * w);
    r.at(2, 0) = 2 * (x * z - y * w);
    r.at(2, 1) = 2 * (y * z + x * w);
    r.at(2, 2) = 1 - 2 * (x * x + y * y);
    return r;
}

Mat4 Perspective(float fov_y, float aspect, float z_near, float z_far) {
    Mat4 r{};
    const float f = 1.0f / std::tan(fov_y * 0.5f);
    r.at(0, 0) = f / aspect;
    r.at(1, 1) = f;
    // Depth runs from -1 at the near plane to 1 at the far one after the division by w. With
    // planes at 1 and 3 the two entries are -2 and -3: z = -1 gives (2 - 3) / 1 = -1, and z = -3
    // gives (6 - 3) / 3 = 1.
    r.at(2, 2) = (z_far + z_near) / (z_near - z_far);
    r.at(2, 3) = 2.0f * z_far * z_near / (z_near - z_far);
    // Makes w equal to -z, the distance in front of a camera looking along -z.
    r.at(3, 2) = -1.0f;
    return r;
}

Mat4 Inverse(const Mat4& a) {
    // Cofactor expansion; small and exact enough for transforms.
    const float* m = a.m;
    // Holds the adjugate, the transposed cofactors, until the division by the determinant at the
    // end.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // The first column of the input times the first row of the adjugate, which reuses cofactors
    // already at hand.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // The limit applies to the determinant, which goes with the cube of a uniform scale: a scale
    // of 1e-6 gives about 1e-18 and is still inverted.
    if (std::fabs(det) < 1e-20f) return Mat4::Identity();
    Mat4 r;
    for (int i = 0; i < 16; ++i) r.m[i] = inv[i] / det;
    return r;
}

void NormalMatrix(const Mat4& model, float out[9]) {
    const Mat4 inv = Inverse(model);
    // Transpose of the inverse, upper 3x3, column-major.
    for (int col = 0; col < 3; ++col) {
        // Swapping the indices on the read does the transposing. A model scaled by (2, 1, 1)
        // yields the diagonal 0.5, 1, 1, so results need normalizing afterwards.
        for (int row = 0; row < 3; ++row) out[col * 3 + row] = inv.at(col, row);
    }
}

Vec3 TransformPoint(const Mat4& a, const Vec3& p) {
    // w = 1 lets the translation act. The resulting w is dropped without a division, so this suits
    // affine matrices and not a projection.
    const Vec4 r = a * Vec4{p.x, p.y, p.z, 1.0f};
    return {r.x, r.y, r.z};
}

Vec3 Normalize(const Vec3& v) {
    // Divided by the largest component first, so that huge or tiny vectors
    // neither overflow nor underflow in the sum of squares.
    const float largest = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
    // Written as a negation so that a NaN lands here too. Zero vectors and those with an infinite
    // component also become +z.
    if (!(largest > 0.0f) || !std::isfinite(largest)) return {0.0f, 0.0f, 1.0f};
    const Vec3 s{v.x / largest, v.y / largest, v.z / largest};
    // One component of s is 1 or -1, so the length lies between 1 and about 1.73 and cannot be
    // zero. (3e30, 4e30, 0) becomes (0.75, 1, 0), with length 1.25, and ends as (0.6, 0.8, 0).
    const float len = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    return {s.x / len, s.y / len, s.z / len};
}

}  // namespace qx3d
