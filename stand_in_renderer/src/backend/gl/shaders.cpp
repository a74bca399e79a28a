/*
 * Holds the GLSL sources of the mesh, background, edge-smoothing, silhouette and layer drawing,
 * and turns pairs of them into linked programs. BuildProgram compiles each stage through Compile,
 * which puts the platform's version line ahead of the given parts, then links the two and hands
 * the program to the caller, who must delete it. A failure at any stage frees what was created,
 * writes the log to error and returns 0. The sources rely on uniforms and vertex layouts set
 * elsewhere, so names, types and locations here must change together with the code that sets them.
 */
#include "shaders.h"

#include <vector>

namespace qx3d {

// Morph deltas are added before skinning, so they are in the mesh's rest space and the joints then
// move the morphed vertex. A texel is found by row and column: target 1, kind 1, 1000 vertices,
// vertex 5 gives (1 * 2 + 1) * 1000 + 5 = 3005, which is column 957 of row 1. The weights are not
// normalized here, so they should add up to 1, and joint indices must stay below 256. u_morphs is
// marked highp because sampler2D defaults to lowp in GLSL ES 3.00.
const char* const kMeshVertexShader = R"(layout(location = 0) in vec3 a_position;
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

// The normal and v_position are in camera space, so u_light_direction and u_eye must be as well.
// Back faces flip the normal, which lights both sides of a thin surface. In mask mode the cutoff
// is scaled by u_opacity: cutoff 0.5 at opacity 0.5 discards below 0.25, so fading a model does
// not eat away its masked parts when base.a carries the same opacity. Colour is clamped before it
// is multiplied by alpha, so no channel exceeds alpha, as premultiplied blending expects.
const char* const kMeshFragmentShader = R"(precision highp float;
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

// Vertex indices 0, 1 and 2 give corners (0,0), (2,0) and (0,2), thus clip positions (-1,-1),
// (3,-1) and (-1,3). The viewport is the part where both corner coordinates lie between 0 and 1,
// so v_uv spans exactly one frame there. No vertex attributes are read.
const char* const kBackgroundVertexShader = R"(out vec2 v_uv;
void main() {
    // One triangle that covers the viewport; the frame's top row is its
    // first texture row, so v runs downwards.
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = vec2(corner.x, 1.0 - corner.y);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Samples by normalized coordinates, so the frame is stretched to the viewport when their sizes
// differ.
const char* const kBackgroundFragmentShader = R"(precision highp float;
in vec2 v_uv;
uniform sampler2D u_frame;
out vec4 o_color;
void main() {
    o_color = texture(u_frame, v_uv);
}
)";

// The same triangle without v_uv: the fragment shaders paired with it find their pixel from
// gl_FragCoord.
const char* const kEdgeSmoothVertexShader = R"(void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The pull is multiplied by w because the division by w follows: with w = 4 and a pull of 0.001, z
// drops by 0.004, which is 0.001 after the division at any distance. v_line is flat since it holds
// one equation for the whole line; interpolating it would be meaningless, and GL takes it from the
// line's last vertex.
const char* const kSilhouetteVertexShader = R"(layout(location = 0) in vec4 a_clip;
layout(location = 1) in vec3 a_line;
// How far (in normalised device depth) the line is pulled toward the eye,
// so that it passes the depth test against its own surface's pixels next
// to the edge but not against what stands in front of it.
uniform float u_pull;
flat out vec3 v_line;
void main() {
    gl_Position = a_clip;
    gl_Position.z -= u_pull * a_clip.w;
    v_line = a_line;
}
)";

// Example with x major, slope 0 and offset 10.7: the pixel centred at y = 10.5 has d = 0.2 and
// covered = 0.3, so it becomes 70% its own colour and 30% that of the pixel above, matching the
// strip from 10.7 to 11 beyond the edge. A line half a pixel or more from the centre leaves the
// pixel alone. u_drawing has to be a copy, because sampling the texture being drawn into is
// undefined.
const char* const kSilhouetteFragmentShader = R"(precision highp float;
flat in vec3 v_line;  // minor = slope * major + offset; z: 1 when x is the major axis
uniform sampler2D u_drawing;  // a copy of the drawing, premultiplied
uniform vec2 u_limit;         // the drawn width and height in pixels; transparent beyond
out vec4 o_color;
void main() {
    bool x_major = v_line.z > 0.5;
    vec2 p = gl_FragCoord.xy;
    // The edge's signed distance from the pixel's centre along the minor
    // axis: the part of the pixel beyond it, 0.5 - |d|, belongs to the other
    // side, whose colour the neighbour across the edge has.
    float d = v_line.x * (x_major ? p.x : p.y) + v_line.y - (x_major ? p.y : p.x);
    float covered = 0.5 - abs(d);
    if (covered <= 0.0) discard;
    ivec2 here = ivec2(p);
    int toward = d > 0.0 ? 1 : -1;
    ivec2 across = here + (x_major ? ivec2(0, toward) : ivec2(toward, 0));
    vec4 own = texelFetch(u_drawing, here, 0);
    vec4 other = vec4(0.0);
    if (all(greaterThanEqual(across, ivec2(0))) && all(lessThan(across, ivec2(u_limit)))) {
        other = texelFetch(u_drawing, across, 0);
    }
    o_color = mix(own, other, covered);
}
)";

// texelFetch bypasses filtering, and the conversion to ivec2 drops the .5 of the pixel centre, so
// layer and target pixels match one to one from the lower left corner.
const char* const kLayerFragmentShader = R"(precision highp float;
uniform sampler2D u_layer;
out vec4 o_color;
void main() {
    o_color = texelFetch(u_layer, ivec2(gl_FragCoord.xy), 0);
}
)";

namespace {

// The body of both: MARK_EDGES defined gives the marking part alone.
const char* const kEdgeFragmentBody = R"(precision highp float;
uniform sampler2D u_layer;
uniform vec2 u_inverse_size;
uniform vec2 u_limit;
uniform int u_search_steps;
out vec4 o_color;
// Below this contrast (absolute, or relative to the brightest neighbour) a
// pixel is left as drawn: flat areas and texture detail keep their sharpness.
const float kMinContrast = 0.0312;
const float kRelativeContrast = 0.125;
// How strongly a pixel that stands out alone (a thin line, a corner) is
// blended with its neighbours.
const float kSubpixel = 0.0;
// Step lengths, in pixels, of the search for an edge's two ends.
const int kSteps = 8;
const float kStep[kSteps] = float[kSteps](1.0, 1.0, 1.0, 1.5, 2.0, 2.0, 4.0, 8.0);

// What an edge is detected on: luma and coverage alike, so both a colour
// step inside the avatar and its silhouette over the clear layer count.
float Key(vec4 c) { return 0.5 * (dot(c.rgb, vec3(0.299, 0.587, 0.114)) + c.a); }
float KeyAt(ivec2 p) {
    return Key(texelFetch(u_layer, clamp(p, ivec2(0), ivec2(u_limit) - 1), 0));
}
// A bilinear tap at pixel position p (pixel centres at .5).
vec4 Tap(vec2 p) { return texture(u_layer, clamp(p, vec2(0.5), u_limit - 0.5) * u_inverse_size); }

void main() {
    ivec2 q = ivec2(gl_FragCoord.xy);
    vec4 centre = texelFetch(u_layer, q, 0);
    float m = Key(centre);
    float n = KeyAt(q + ivec2(0, 1)), s = KeyAt(q - ivec2(0, 1));
    float e = KeyAt(q + ivec2(1, 0)), w = KeyAt(q - ivec2(1, 0));
    float lo = min(m, min(min(n, s), min(e, w)));
    float hi = max(m, max(max(n, s), max(e, w)));
    float range = hi - lo;
    if (range < max(kMinContrast, hi * kRelativeContrast)) {
#ifdef MARK_EDGES
        discard;
#else
        o_color = centre;
        return;
#endif
    }
#ifdef MARK_EDGES
    o_color = centre;
#else
    float ne = KeyAt(q + ivec2(1, 1)), nw = KeyAt(q + ivec2(-1, 1));
    float se = KeyAt(q + ivec2(1, -1)), sw = KeyAt(q + ivec2(-1, -1));

    // Does the edge run along x (the keys change most from row to row) or along y?
    float across_rows = 2.0 * abs(n + s - 2.0 * m) + abs(ne + se - 2.0 * e) + abs(nw + sw - 2.0 * w);
    float across_columns = 2.0 * abs(e + w - 2.0 * m) + abs(ne + nw - 2.0 * n) + abs(se + sw - 2.0 * s);
    bool along_x = across_rows >= across_columns;
    vec2 along = along_x ? vec2(1.0, 0.0) : vec2(0.0, 1.0);
    vec2 normal = along_x ? vec2(0.0, 1.0) : vec2(1.0, 0.0);
    float before = along_x ? s : w, after = along_x ? n : e;
    bool before_steeper = abs(before - m) >= abs(after - m);
    float threshold = 0.25 * max(abs(before - m), abs(after - m));
    if (before_steeper) normal = -normal;
    float local_average = 0.5 * ((before_steeper ? before : after) + m);

    // Walk both ways along the edge, half a pixel over towards the
    // neighbour across it, until the keys leave the edge's average.
    vec2 p = gl_FragCoord.xy;
    vec2 edge = p + 0.5 * normal;
    vec2 end1 = edge - along, end2 = edge + along;
    float delta1 = Key(Tap(end1)) - local_average, delta2 = Key(Tap(end2)) - local_average;
    bool done1 = abs(delta1) >= threshold, done2 = abs(delta2) >= threshold;
    for (int i = 1; i < u_search_steps && !(done1 && done2); ++i) {
        if (!done1) {
            end1 -= along * kStep[i];
            delta1 = Key(Tap(end1)) - local_average;
            done1 = abs(delta1) >= threshold;
        }
        if (!done2) {
            end2 += along * kStep[i];
            delta2 = Key(Tap(end2)) - local_average;
            done2 = abs(delta2) >= threshold;
        }
    }
    float distance1 = dot(p - end1, along), distance2 = dot(end2 - p, along);
    bool nearer1 = distance1 < distance2;
    float nearest = min(distance1, distance2);
    // Only the end where the edge turns towards this pixel's side shifts it.
    bool turns_here = ((nearer1 ? delta1 : delta2) < 0.0) != (m < local_average);
    float offset = turns_here ? 0.5 - nearest / (distance1 + distance2) : 0.0;

    // A pixel unlike its whole neighbourhood is blended by that difference.
    float average = (2.0 * (n + s + e + w) + ne + nw + se + sw) / 12.0;
    float alone = clamp(abs(average - m) / range, 0.0, 1.0);
    alone = (-2.0 * alone + 3.0) * alone * alone;
    offset = max(offset, alone * alone * kSubpixel);
    // Eased in above the contrast threshold, so that a pixel near it is not
    // smoothed fully in one drawing and not at all in a nearly equal one.
    offset *= smoothstep(1.0, 2.0, range / max(kMinContrast, hi * kRelativeContrast));
    float blend = floor(offset * 4.0 + 0.5) * 0.25;
    vec4 across = texelFetch(u_layer, clamp(q + ivec2(normal), ivec2(0), ivec2(u_limit) - 1), 0);
    o_color = floor(mix(centre, across, blend) * 255.0 + 0.5) / 255.0;
#endif
}
)";
}  // namespace

// Key gives opaque white 1, opaque black 0.5 and clear 0, so even a black outline over nothing has
// contrast. Pixels below the larger of 0.0312 and an eighth of the brightest key are returned as
// drawn. For the rest, ends found 1 and 3 pixels away give an offset of 0.5 - 1/4 = 0.25, hence a
// quarter of the neighbour across the edge, if contrast is at least twice the threshold. The first
// step is taken before the loop, so u_search_steps may be at most 8, the length of kStep; that
// reaches 20.5 pixels.
const char* const kEdgeSmoothFragmentShader[1] = {kEdgeFragmentBody};
// Sharing the body keeps the contrast test identical, so marking selects the same pixels that
// smoothing would work on. The define needs its newline, since parts are joined without
// separators. Discarded pixels leave the stencil untouched, which is what makes the mark.
const char* const kEdgeMarkFragmentShader[2] = {"#define MARK_EDGES\n", kEdgeFragmentBody};

namespace {

// The info log of a shader or a program, through that kind's two getters.
std::string InfoLog(GLuint object, void (*get_iv)(GLuint, GLenum, GLint*),
                    void (*get_log)(GLuint, GLsizei, GLsizei*, GLchar*)) {
    GLint length = 0;
    get_iv(object, GL_INFO_LOG_LENGTH, &length);
    // The reported length includes the terminator and is 0 when there is no log. At least one
    // zeroed char is kept, so the result is then an empty string.
    std::vector<char> log(static_cast<size_t>(length > 1 ? length : 1), '\0');
    get_log(object, static_cast<GLsizei>(log.size()), nullptr, log.data());
    return log.data();
}

// The parts after the platform's version line (gl_api.h).
GLuint Compile(GLenum type, const char* const* parts, int part_count, std::string* error) {
    constexpr int kMaxParts = 4;
    // One of the four slots belongs to the version line, leaving room for one to three parts.
    if (part_count < 1 || part_count >= kMaxParts) {
        *error = "shader compile: too many source parts";
        return 0;
    }
    // Must come first: GLSL ES accepts #version only at the very start of the source.
    const char* sources[kMaxParts] = {kShaderVersionLine};
    for (int i = 0; i < part_count; ++i) sources[i + 1] = parts[i];
    const GLuint shader = glCreateShader(type);
    // Null lengths mean that each part is read up to its terminating zero.
    glShaderSource(shader, part_count + 1, sources, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        *error = "shader compile: " + InfoLog(shader, glGetShaderiv, glGetShaderInfoLog);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// For a fragment shader in one piece and nothing captured. Passing the parameter's address is
// fine, as glShaderSource copies the text before this returns.
GLuint BuildProgram(const char* vertex_source, const char* fragment_source, std::string* error) {
    return BuildProgram(vertex_source, &fragment_source, 1, error);
}

GLuint BuildProgram(const char* vertex_source, const char* const* fragment_parts, int fragment_part_count,
                    std::string* error, const char* captured_output) {
    const GLuint vs = Compile(GL_VERTEX_SHADER, &vertex_source, 1, error);
    if (vs == 0) return 0;
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment_parts, fragment_part_count, error);
    if (fs == 0) {
        glDeleteShader(vs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Takes effect at the next link, so it has to precede glLinkProgram. With gl_Position
    // captured, each vertex writes one vec4, tightly packed.
    if (captured_output != nullptr) glTransformFeedbackVaryings(program, 1, &captured_output, GL_INTERLEAVED_ATTRIBS);
    glLinkProgram(program);
    // Shaders still attached are only flagged here; GL frees them when the program is deleted, so
    // no later cleanup is needed on either path.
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
