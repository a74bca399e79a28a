// The little linear algebra the renderer needs: column-major 4x4 matrices as
// OpenGL ES expects them, right-handed, y up.
#ifndef QX3D_CORE_MATH3D_H
#define QX3D_CORE_MATH3D_H

namespace qx3d {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

struct Mat4 {
    float m[16];  // column-major: m[col * 4 + row]
    static Mat4 Identity();
    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }
};

Mat4 operator*(const Mat4& a, const Mat4& b);
Vec4 operator*(const Mat4& a, const Vec4& v);

Mat4 Translation(float x, float y, float z);
Mat4 Scaling(float x, float y, float z);
// Rotations by an angle in radians about one axis.
Mat4 RotationX(float radians);
Mat4 RotationY(float radians);
Mat4 RotationZ(float radians);
// Yaw about y, then pitch about x, then roll about z, all in degrees.
Mat4 RotationEulerDegrees(float yaw, float pitch, float roll);
// A unit quaternion (x, y, z, w), as glTF stores node rotations.
Mat4 RotationQuaternion(float x, float y, float z, float w);
Mat4 Perspective(float fov_y_radians, float aspect, float z_near, float z_far);

// Inverse of a matrix; the identity when it is singular.
Mat4 Inverse(const Mat4& a);
// The upper 3x3 of the inverse transpose, for transforming normals.
void NormalMatrix(const Mat4& model, float out3x3[9]);

Vec3 TransformPoint(const Mat4& a, const Vec3& p);
Vec3 Normalize(const Vec3& v);

constexpr float kPi = 3.14159265358979323846f;
inline float Radians(float degrees) { return degrees * (kPi / 180.0f); }

}  // namespace qx3d

#endif
