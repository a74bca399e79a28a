/*
 * Holds the GLSL sources for meshes and for the full-frame background, and turns a pair of sources
 * into a linked program. A mesh vertex is morphed, then skinned, then projected, and its fragment
 * is lit and written with premultiplied alpha. The background pair makes its own triangle and
 * copies a texture. BuildProgram compiles both stages before linking, and both kinds of failure
 * get their text through InfoLog. Attribute locations are fixed in the source, so vertex set-up
 * must keep to the same numbers.
 */
#include "shaders.h"

#include <vector>

namespace qx3d {

// Morph deltas are added before skinning, so the joints move the morphed shape. They are looked up
// by gl_VertexID, so the vertices must keep the order of the morph texture: with 1000 vertices,
// target 1, kind 1 and vertex 5 give texel 3 * 1000 + 5 = 3005, which is column 957 of row 1. The
// joint weights are used as they come, without normalising, so they should add up to 1.
const char* const kMeshVertexShader = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;
layout(location = 4) in vec4 a_joints;
layout(location = 5) in vec4 a_weights;
uniform mat4 u_clip_from_model;
uniform mat4 u_camera_from_model;
uniform mat3 u_normal_matrix;
uniform bool u_skinned;
// Morph targets: up to 8 of them blended, their deltas in a float texture,
// texel (target * 2 + kind) * u_morph_vertices + vertex, kind 0 positions,
// 1 normals, 2048 texels a row.
uniform int u_morph_count;
uniform int u_morph_target[8];
uniform float u_morph_weight[8];
uniform int u_morph_vertices;
uniform highp sampler2D u_morphs;
// A skin's joint matrices (joint's node-to-model transform times its inverse
// bind matrix); 256 of them fill the 16 KiB every OpenGL ES 3 offers.
layout(std140) uniform Joints {
    mat4 u_joints[256];
};
out vec3 v_normal;
out vec3 v_position;
out vec2 v_uv;
out vec4 v_color;
vec3 MorphDelta(int target, int kind) {
    int texel = (target * 2 + kind) * u_morph_vertices + gl_VertexID;
    return texelFetch(u_morphs, ivec2(texel % 2048, texel / 2048), 0).xyz;
}
void main() {
    vec4 position = vec4(a_position, 1.0);
    vec3 normal = a_normal;
    for (int i = 0; i < 8; ++i) {
        if (i >= u_morph_count) break;
        position.xyz += u_morph_weight[i] * MorphDelta(u_morph_target[i], 0);
        normal += u_morph_weight[i] * MorphDelta(u_morph_target[i], 1);
    }
    if (u_skinned) {
        mat4 skin = a_weights.x * u_joints[int(a_joints.x)] + a_weights.y * u_joints[int(a_joints.y)] +
                    a_weights.z * u_joints[int(a_joints.z)] + a_weights.w * u_joints[int(a_joints.w)];
        position = skin * position;
        normal = mat3(skin) * normal;
    }
    gl_Position = u_clip_from_model * position;
    gl_PointSize = 2.0;
    v_position = (u_camera_from_model * position).xyz;
    v_normal = u_normal_matrix * normal;
    v_uv = a_uv;
    v_color = a_color;
}
)";

const char* const kMeshFragmentShader = R"(#version 300 es
precision highp float;
in vec3 v_normal;
in vec3 v_position;
in vec2 v_uv;
in vec4 v_color;
uniform vec4 u_base_color;
uniform sampler2D u_texture;
uniform bool u_has_texture;
// 0: opaque (the material's alpha ignored), 1: mask (below u_alpha_cutoff not
// drawn), 2: blend. u_opacity: the tint's alpha, which applies to all three.
uniform int u_alpha_mode;
uniform float u_alpha_cutoff;
uniform float u_opacity;
uniform bool u_lit;
uniform vec3 u_light_direction;
uniform vec3 u_light_color;
uniform float u_ambient;
uniform vec3 u_eye;
out vec4 o_color;
void main() {
    vec4 base = u_base_color * v_color;
    if (u_has_texture) base *= texture(u_texture, v_uv);
    vec3 rgb = base.rgb;
    if (u_lit) {
        vec3 n = normalize(v_normal);
        if (!gl_FrontFacing) n = -n;
        float diffuse = max(dot(n, u_light_direction), 0.0);
        vec3 half_vector = normalize(u_light_direction + normalize(u_eye - v_position));
        float specular = 0.2 * pow(max(dot(n, half_vector), 0.0), 32.0);
        rgb = (base.rgb * (u_ambient + (1.0 - u_ambient) * diffuse) + specular) * u_light_color;
    }
    if (u_alpha_mode == 1 && base.a < u_alpha_cutoff * u_opacity) discard;
    float alpha = clamp(u_alpha_mode == 2 ? base.a : u_opacity, 0.0, 1.0);
    o_color = vec4(clamp(rgb, 0.0, 1.0) * alpha, alpha);
}
)";

// Needs no vertex buffer, just a draw of three vertices. IDs 0, 1 and 2 give the corners (0,0),
// (2,0) and (0,2), which land at (-1,-1), (3,-1) and (-1,3) in clip space. At the top edge of the
// viewport corner.y is 1, so v is 0.
const char* const kBackgroundVertexShader = R"(#version 300 es
out vec2 v_uv;
void main() {
    // One triangle that covers the viewport; the frame's top row is its
    // first texture row, so v runs downwards.
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = vec2(corner.x, 1.0 - corner.y);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// An RGB frame texture samples with alpha 1, so the background comes out opaque for either channel
// count.
const char* const kBackgroundFragmentShader = R"(#version 300 es
precision highp float;
in vec2 v_uv;
uniform sampler2D u_frame;
out vec4 o_color;
void main() {
    o_color = texture(u_frame, v_uv);
}
)";

namespace {

// The info log of a shader or a program, through that kind's two getters.
std::string InfoLog(GLuint object, void (*get_iv)(GLuint, GLenum, GLint*),
                    void (*get_log)(GLuint, GLsizei, GLsizei*, GLchar*)) {
    GLint length = 0;
    get_iv(object, GL_INFO_LOG_LENGTH, &length);
    // The reported length includes the terminator and is 0 when there is no log; at least one zero
    // byte is kept so that the result is still a valid string.
    std::vector<char> log(static_cast<size_t>(length > 1 ? length : 1), '\0');
    get_log(object, static_cast<GLsizei>(log.size()), nullptr, log.data());
    return log.data();
}

GLuint Compile(GLenum type, const char* source, std::string* error) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // The log has to be read before the shader is deleted. 0 is not a valid shader name, so it can
    // stand for failure.
    if (ok != GL_TRUE) {
        *error = "shader compile: " + InfoLog(shader, glGetShaderiv, glGetShaderInfoLog);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// The caller owns the program returned. On each failure path whatever was made before it is
// deleted.
GLuint BuildProgram(const char* vertex_source, const char* fragment_source, std::string* error) {
    const GLuint vs = Compile(GL_VERTEX_SHADER, vertex_source, error);
    if (vs == 0) return 0;
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment_source, error);
    if (fs == 0) {
        glDeleteShader(vs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Deleting an attached shader only marks it; it goes when the program does. Doing it before
    // the link check covers both outcomes.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        *error = "program link: " + InfoLog(program, glGetProgramiv, glGetProgramInfoLog);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

}  // namespace qx3d
