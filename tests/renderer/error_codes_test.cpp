// Every failure code of the five functions, each with its log line, and
// what stays as it was: the handle slot on a failed create, the frame on a
// failed render, the pendants on a failed load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "renderer_fixture.h"

namespace qx3d_test {
namespace {

// The values are spelled out because the tests use them twice: compared with a function's return
// value, and printed into the "error N " text looked for in the log. Renumbering one changes both
// checks.
enum Code : int32_t {
    kArgument = 1,
    kUnknownHandle = 2,
    kFrameFormat = 3,
    kFrameShape = 4,
    kFile = 5,
    kConfigKey = 6,
    kMeshMissing = 7,
    kGltf = 8,
};

// A non-null value no creation gave out. Put in the slot before a create, it tells an untouched
// slot from one that was set to null; passed as a handle, it plays the foreign one. The tests
// themselves never dereference it.
void* const kSentinel = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5eed));

class ErrorCodeTest : public RendererTest {};

// A model directory made of a config text, with the sample mesh directory
// unless the case brings its own files.
struct CreateCase {
    // More than a label for the trace: NeedsLink reads it, and the words "through a link" in it
    // decide whether the case is left out where links cannot be made.
    const char* what;
    int32_t code;
    const char* log_fragment;
    const char* config;                // nullptr: no config.ini at all
    const char* mesh_name = nullptr;   // extra file written into the model dir...
    // A text that starts with "../" is not written as content but becomes the target of a symbolic
    // link called mesh_name.
    const char* mesh_text = nullptr;   // ...with this content; the mesh dir is then the model dir
    // Takes precedence over mesh_text, which such rows leave null; mesh_name must still be set,
    // since it names the glTF file that is written.
    const char* buffer_uri = nullptr;  // or a one-triangle glTF whose buffer has this uri
};

// What a file outside the pack holds; no log line may show any of it.
constexpr char kSecretText[] = "root:x:0:0:secret-bytes\n";

// A one-triangle glTF whose buffer lies in an external file.
std::string TriangleGltf(const std::string& buffer_uri) {
    // The byte length of 36 is 3 vertices of 3 floats (component type 5126) of 4 bytes, which is
    // what TriangleBytes delivers. The uri is pasted in unescaped, so it must not hold quotes or
    // backslashes.
    return R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
           R"("min":[0,0,0],"max":[1,1,0]}],"bufferViews":[{"buffer":0,"byteLength":36}],)"
           R"("buffers":[{"byteLength":36,"uri":")" +
           buffer_uri + R"("}]})";
}

// The size is passed along because the floats are full of zero bytes: built from a bare char
// pointer, the string would end at the first of them. 9 floats of 4 bytes make the 36 that
// TriangleGltf declares.
std::string TriangleBytes() {
    const float xyz[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    return std::string(reinterpret_cast<const char*>(xyz), sizeof(xyz));
}

// A symbolic link, where the file system makes them: false where it does
// not (Wine's, Windows' without the privilege), and the cases of links are
// left out there.
bool MakeLink(const std::string& target, const std::string& path) {
    // With an error_code the call reports failure instead of throwing, so a file system without
    // links only costs the link cases. An entry already standing at the path gives false too, as
    // creating a link does not replace anything.
    std::error_code error;
    // The target is stored as written and resolved from the link's own folder, not from the
    // working directory: "../triangle.bin" in folder 7 means the triangle.bin beside folder 7.
    std::filesystem::create_symlink(target, path, error);
    return !error;
}

// Works on the wording of the case's label. A new link case must carry this phrase, or it runs,
// and fails, where no link can be made.
bool NeedsLink(const char* what) { return std::string(what).find("through a link") != std::string::npos; }

// Beside every case's folder: a secret, a triangle's buffer, and links in
// the folder that lead to them. False when no link could be made.
bool WriteOutsiders(const std::string& dir) {
    // All cases of a test share this parent, so the two files are written again with the same
    // content for each case. The folder must come without a trailing slash, or parent_path would
    // give back the folder itself.
    const std::string parent = std::filesystem::path(dir).parent_path().string();
    WriteTextFile(parent + "/secret.gltf", kSecretText);
    WriteTextFile(parent + "/triangle.bin", TriangleBytes());
    // This one link also serves as the probe: its result stands for whether the case's other links
    // can be made.
    return MakeLink("../triangle.bin", dir + "/link.bin");
}

// Each row gets a folder of its own, is created from it, and is checked for three things: the
// code, the slot still holding the sentinel, and the log text. Rows about a bad key expect code 6
// although the a.glb they name is not written here, so the config text has to be judged before the
// mesh is looked up; the clip and expression rows need a real avatar and name the sample one.
TEST_F(ErrorCodeTest, CreateFailuresLeaveTheSlotAndSayWhy) {
    // Fields left off the end of a row are null. The escaping paths mostly lead to files that
    // exist, so that a refusal cannot be mistaken for a missing file: "../mesh/sample_avatar.glb"
    // from the sample mesh folder comes back to the sample itself. "%2e%2e" decodes to "..", so
    // the check has to hold for the decoded uri.
    const CreateCase cases[] = {
        {"no config.ini", kFile, "config.ini: No such file", nullptr},
        {"unknown key", kConfigKey, "unknown key 'colour' in [material]",
         "[mesh]\nfile = a.glb\n[material]\ncolour = 1 1 1\n"},
        {"unknown section", kConfigKey, "unknown section [camera]", "[camera]\nfov = 30\n"},
        {"malformed number", kConfigKey, "[placement] scale = 'big'",
         "[mesh]\nfile = a.glb\n[placement]\nscale = big\n"},
        {"out of range", kConfigKey, "anchor out of range", "[mesh]\nfile = a.glb\n[placement]\nanchor = 5 0\n"},
        {"line without =", kConfigKey, "line 2", "[mesh]\nfile\n"},
        {"bad idle name", kConfigKey, "expected none, sway, bob or nod",
         "[mesh]\nfile = a.glb\n[animation]\nidle = dance\n"},
        {"bad front", kConfigKey, "[mesh] front = 'up': expected +z, -z, +x or -x",
         "[mesh]\nfile = a.glb\nfront = up\n"},
        {"no such clip", kConfigKey, "[animation] clip = 'walk': the mesh has no clip of that name or index (it has 1)",
         "[mesh]\nfile = sample_avatar.glb\n[animation]\nclip = walk\n"},
        {"no such expression", kConfigKey, "[expression] wink: the avatar has no expression of that name (it has 0)",
         "[mesh]\nfile = sample_avatar.glb\n[expression]\nwink = 1\n"},
        {"expression too strong", kConfigKey, "expected a strength 0..1",
         "[mesh]\nfile = a.glb\n[expression]\naa = 2\n"},
        {"speed out of range", kConfigKey, "expected a number -100..100",
         "[mesh]\nfile = a.glb\n[animation]\nspeed = 200\n"},
        {"fps zero", kConfigKey, "expected frames per second 1..1000", "[mesh]\nfile = a.glb\n[animation]\nfps = 0\n"},
        {"follow what", kConfigKey, "line 4: [tracking] follow = 'hands': expected none or face",
         "[mesh]\nfile = a.glb\n[tracking]\nfollow = hands\n"},
        {"empty landmark model", kConfigKey, "[tracking] model = '': empty file name",
         "[mesh]\nfile = a.glb\n[tracking]\nmodel =\n"},
        {"one smoothing number", kConfigKey, "[tracking] smoothing = '1': expected two numbers MIN_CUTOFF BETA",
         "[mesh]\nfile = a.glb\n[tracking]\nsmoothing = 1\n"},
        {"smoothing cutoff zero", kConfigKey, "expected a cutoff 0.001..100 Hz and a beta 0..100",
         "[mesh]\nfile = a.glb\n[tracking]\nsmoothing = 0 0.3\n"},
        {"smoothing beta negative", kConfigKey, "expected a cutoff 0.001..100 Hz and a beta 0..100",
         "[mesh]\nfile = a.glb\n[tracking]\nsmoothing = 1 -1\n"},
        {"which face", kConfigKey, "[tracking] face = 'nearest': expected largest",
         "[mesh]\nfile = a.glb\n[tracking]\nface = nearest\n"},
        {"show what", kConfigKey, "[tracking] show = 'axes': expected none or landmarks",
         "[mesh]\nfile = a.glb\n[tracking]\nshow = axes\n"},
        {"head scale zero", kConfigKey, "[tracking] head_scale = '0': expected a number 0.1..10",
         "[mesh]\nfile = a.glb\n[tracking]\nhead_scale = 0\n"},
        {"unknown tracking key", kConfigKey, "line 4: unknown key 'detector' in [tracking]",
         "[mesh]\nfile = a.glb\n[tracking]\ndetector = hog\n"},
        {"no mesh key", kMeshMissing, "no [mesh] file key", "[light]\nambient = 0.5\n"},
        {"mesh not there", kMeshMissing, "missing.glb: mesh file missing", "[mesh]\nfile = missing.glb\n"},
        {"garbage glb", kGltf, "broken.glb", "[mesh]\nfile = broken.glb\n", "broken.glb", "not a glTF file at all"},
        {"not gltf suffix", kGltf, "not a .gltf, .glb or .vrm file", "[mesh]\nfile = avatar.obj\n", "avatar.obj",
         "v 0 0 0\n"},
        {"required extension", kGltf, "requires unsupported extension KHR_draco_mesh_compression",
         "[mesh]\nfile = draco.gltf\n", "draco.gltf",
         R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_draco_mesh_compression"],
             "extensionsRequired":["KHR_draco_mesh_compression"]})"},
        {"empty scene", kGltf, "holds no drawable mesh", "[mesh]\nfile = empty.gltf\n", "empty.gltf",
         R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"name":"nothing"}]})"},
        // Files stay in their folder, and no line quotes a file's bytes.
        {"not JSON", kGltf, "not.gltf: not valid JSON at line 1, column 1", "[mesh]\nfile = not.gltf\n", "not.gltf",
         kSecretText},
        {"mesh above its folder", kConfigKey, "line 2: [mesh] file = '../mesh/sample_avatar.glb': leaves its directory",
         "[mesh]\nfile = ../mesh/sample_avatar.glb\n"},
        {"mesh by absolute path", kConfigKey, "is an absolute path", "[mesh]\nfile = /etc/passwd\n"},
        {"mesh by drive letter", kConfigKey, "is an absolute path (a drive letter)", "[mesh]\nfile = C:\\a.glb\n"},
        {"mesh by URI", kConfigKey, "is a URI", "[mesh]\nfile = file:///etc/passwd\n"},
        {"mesh through a link", kConfigKey, "[mesh] file: leaves its directory through a symbolic link",
         "[mesh]\nfile = link.gltf\n", "link.gltf", "../secret.gltf"},
        {"buffer above its folder", kConfigKey, "a buffer or image uri leaves its directory",
         "[mesh]\nfile = up.gltf\n", "up.gltf", nullptr, "../triangle.bin"},
        {"buffer by URI", kConfigKey, "a buffer or image uri is a URI", "[mesh]\nfile = uri.gltf\n", "uri.gltf",
         nullptr, "file:///etc/passwd"},
        {"buffer by absolute path", kConfigKey, "a buffer or image uri is an absolute path",
         "[mesh]\nfile = abs.gltf\n", "abs.gltf", nullptr, "/etc/passwd"},
        {"buffer through a link", kConfigKey, "a buffer or image uri leaves its directory through a symbolic link",
         "[mesh]\nfile = linked.gltf\n", "linked.gltf", nullptr, "link.bin"},
        {"image above its folder", kConfigKey, "a buffer or image uri leaves its directory",
         "[mesh]\nfile = img.gltf\n", "img.gltf", R"({"asset":{"version":"2.0"},"images":[{"uri":"../secret.gltf"}]})"},
        {"escaping percent-encoded", kConfigKey, "a buffer or image uri leaves its directory",
         "[mesh]\nfile = pct.gltf\n", "pct.gltf", nullptr, "%2e%2e/triangle.bin"},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is named by the row's index, taken from the address of the element: the third
        // row gives "2". This needs the loop variable to be a reference; a copy would have an
        // address outside the array.
        const std::string dir = ScratchDir() + "/" + std::to_string(&c - cases);
        // Made even for the row without a config, so that row meets an existing folder that lacks
        // the file. The link made next also needs the folder to be there.
        std::filesystem::create_directories(dir);
        // The call stands first so that the outside files are written for every row; only rows
        // that depend on a link are then passed over.
        if (!WriteOutsiders(dir) && NeedsLink(c.what)) continue;
        if (c.config != nullptr) WriteTextFile(dir + "/config.ini", c.config);
        // Has to be asked first: these rows have a null mesh_text, and the next branch builds a
        // std::string from that field, which a null pointer does not allow.
        if (c.buffer_uri != nullptr) {
            WriteTextFile(dir + "/" + c.mesh_name, TriangleGltf(c.buffer_uri));
        } else if (c.mesh_name != nullptr && std::string(c.mesh_text).rfind("../", 0) == 0) {
            // The search from position 0 is a prefix test. The result can be dropped, because a
            // link row only gets here after the probe link was made.
            MakeLink(c.mesh_text, dir + "/" + c.mesh_name);
        } else if (c.mesh_name != nullptr) {
            WriteTextFile(dir + "/" + c.mesh_name, c.mesh_text);
        }
        // A row that brings its own file is its own mesh folder, so the limits on paths and links
        // apply to the case's folder. The others look in the samples.
        const std::string mesh_dir = c.mesh_name != nullptr ? dir : SamplesDir() + "/mesh";
        // Without this, a line from an earlier row could satisfy the checks of the present one.
        LogCapture::Clear();
        void* handle = kSentinel;
        const AvatarCreateParam param = MakeParam(dir, mesh_dir);
        const int32_t code = qx_avatar3d_create_handle(&handle, &param);
        // Checked before the expectations, since without a display the creation cannot give the
        // row's code. The skip returns from the whole test, not just from this row.
        if (code == kCodeNoEgl) GTEST_SKIP() << "no usable EGL display here";
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(handle, kSentinel);
        // The space after the number closes it, so that a search for "error 1 " would not be met
        // by a line with error 10.
        EXPECT_TRUE(LogCapture::Contains("|ERROR|create_handle|error " + std::to_string(c.code) + " "))
            << LogCapture::Joined();
        EXPECT_TRUE(LogCapture::Contains(c.log_fragment)) << LogCapture::Joined();
        // Asked of every row, but it matters most where the secret can reach a reader: as the text
        // of not.gltf, or through a link or uri that leads to secret.gltf.
        EXPECT_FALSE(LogCapture::Contains("secret-bytes")) << LogCapture::Joined();
    }
}

// External buffers inside the file's folder, below it or named the long way
// round, still load.
TEST_F(ErrorCodeTest, ExternalFilesInsideTheFolderLoad) {
    // "data/../triangle.bin" climbs but ends in the folder again, and "%2f" decodes to a slash, so
    // the last one means data/triangle.bin. A check that refused any ".." or compared undecoded
    // names would fail here.
    for (const char* uri : {"triangle.bin", "data/triangle.bin", "data/../triangle.bin", "./data%2ftriangle.bin"}) {
        SCOPED_TRACE(uri);
        // The uri holds slashes and cannot name a folder itself, so its hash does. The number may
        // differ between standard libraries; it only has to differ between these four uris.
        const std::string dir = ScratchDir() + "/" + std::to_string(std::hash<std::string>()(uri));
        std::filesystem::create_directories(dir + "/data");
        WriteTextFile(dir + "/config.ini", "[mesh]\nfile = triangle.gltf\n");
        WriteTextFile(dir + "/triangle.gltf", TriangleGltf(uri));
        // The triangle is written at both levels, so each of the four spellings finds a file and a
        // failure can only come from how the path is treated.
        WriteTextFile(dir + "/triangle.bin", TriangleBytes());
        WriteTextFile(dir + "/data/triangle.bin", TriangleBytes());
        void* handle = nullptr;
        // The creation succeeding is the whole check; no frame is drawn.
        QX3D_CREATE_OR_SKIP(handle, MakeParam(dir, dir));
    }
}

// A file on which the glTF parser throws (found by fuzzing) is a malformed
// file like any other: code 8, a line naming it, none of the parser's internals.
TEST_F(ErrorCodeTest, AFileTheParserThrowsOnIsAMalformedFile) {
    // Opened as binary, because text mode would alter line-end bytes on Windows and the parser
    // would then see another file.
    std::ifstream in(std::string(QX3D_TEST_FUZZ_REGRESSIONS_DIR) + "/gltf_loader/gltf_loader-out-of-range.glb",
                     std::ios::binary);
    ASSERT_TRUE(in.good());
    // The extra parentheses round the first argument keep this from being read as the declaration
    // of a function.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string dir = ScratchDir() + "/parser_throws";
    std::filesystem::create_directories(dir);
    WriteTextFile(dir + "/config.ini", "[mesh]\nfile = found.glb\n");
    // The copy gets a new name, so the log line looked for below has to name the file given in the
    // config.
    WriteTextFile(dir + "/found.glb", bytes);
    LogCapture::Clear();
    void* handle = kSentinel;
    const AvatarCreateParam param = MakeParam(dir, dir);
    const int32_t code = qx_avatar3d_create_handle(&handle, &param);
    if (code == kCodeNoEgl) GTEST_SKIP() << "no usable EGL display here";
    EXPECT_EQ(code, kGltf) << LogCapture::Joined();
    EXPECT_EQ(handle, kSentinel);
    EXPECT_TRUE(LogCapture::Contains("|ERROR|create_handle|error 8 ")) << LogCapture::Joined();
    EXPECT_TRUE(LogCapture::Contains("found.glb: the glTF parser rejected the file")) << LogCapture::Joined();
    // Stands for the text of the exception: standard libraries name the container there, as
    // libstdc++ does with "vector::_M_range_check".
    EXPECT_FALSE(LogCapture::Contains("vector")) << LogCapture::Joined();
}

// The blocks are named locals because the table only holds pointers to them. There is no skip for
// a missing display, so each of these refusals has to come before the renderer needs one.
TEST_F(ErrorCodeTest, CreateRejectsBadBlocksAndArguments) {
    AvatarCreateParam no_nul = SampleParam();
    // Fills the array to its last byte, which leaves no NUL anywhere in it.
    std::memset(no_nul.model_dir, 'a', sizeof(no_nul.model_dir));
    AvatarCreateParam reserved_bit = SampleParam(1u << 7);
    AvatarCreateParam revision = SampleParam();
    revision.option_u32 = 2;
    // An empty text is still properly terminated, so it counts as a missing file, code 5, and not
    // as a bad argument.
    AvatarCreateParam empty_model = MakeParam("", SamplesDir() + "/mesh");
    const struct {
        const char* what;
        const AvatarCreateParam* param;
        int32_t code;
        const char* log_fragment;
    } cases[] = {
        {"null block", nullptr, kArgument, "null parameter block"},
        {"unterminated text", &no_nul, kArgument, "no terminating NUL"},
        {"reserved option bit", &reserved_bit, kArgument, "reserved bits"},
        {"unknown revision", &revision, kArgument, "option_u32"},
        {"empty model dir", &empty_model, kFile, "model directory is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture::Clear();
        void* handle = kSentinel;
        EXPECT_EQ(qx_avatar3d_create_handle(&handle, c.param), c.code);
        EXPECT_EQ(handle, kSentinel);
        EXPECT_TRUE(LogCapture::Contains(c.log_fragment)) << LogCapture::Joined();
    }
    const AvatarCreateParam param = SampleParam();
    // With no slot there is no sentinel to compare, so the code and the log line are all that can
    // be checked.
    EXPECT_EQ(qx_avatar3d_create_handle(nullptr, &param), kArgument);
    EXPECT_TRUE(LogCapture::Contains("null handle slot"));
}

// Each row spoils one argument of an otherwise good call and uses the same buffer as input and
// output, so that any write at all would show in the comparison.
TEST_F(ErrorCodeTest, RenderFailuresLeaveTheFrameUntouched) {
    void* handle = nullptr;
    QX3D_CREATE_OR_SKIP(handle, SampleParam());
    void* destroyed = nullptr;
    QX3D_CREATE_OR_SKIP(destroyed, SampleParam());
    // Takes the newest entry off the fixture's list, so that the handle destroyed here is not
    // released again at the end. It has to follow directly on that creation, or the wrong handle
    // would leave the list.
    handles_.pop_back();
    ASSERT_EQ(qx_avatar3d_destroy_handle(destroyed), 0);

    const struct {
        const char* what;
        void* handle;
        // The shape is height, width, channels, so "too wide" is 1, 8193. In the overflowing row
        // the byte count, about 2^31 x 2^31 x 4 = 2^64, does not fit a signed 64-bit number, so
        // each side has to be held against the limit before they are multiplied.
        int32_t format, shape0, shape1, shape2;
        int32_t code;
        const char* log_fragment;
    } cases[] = {
        {"format 6", handle, 6, 16, 16, 4, kFrameFormat, "format is not 7"},
        {"format 0", handle, 0, 16, 16, 4, kFrameFormat, "format=0"},
        {"zero height", handle, 7, 0, 16, 4, kFrameShape, "must be positive"},
        {"negative width", handle, 7, 16, -16, 4, kFrameShape, "must be positive"},
        {"zero channels", handle, 7, 16, 16, 0, kFrameShape, "must be positive"},
        {"one channel", handle, 7, 16, 16, 1, kFrameShape, "channel count must be 3 or 4"},
        {"five channels", handle, 7, 16, 16, 5, kFrameShape, "channel count must be 3 or 4"},
        {"too wide", handle, 7, 1, 8193, 3, kFrameShape, "exceeds 8192"},
        {"too high", handle, 7, 8193, 1, 3, kFrameShape, "exceeds 8192"},
        {"overflowing", handle, 7, 0x7fffffff, 0x7fffffff, 4, kFrameShape, "exceeds 8192"},
        {"foreign handle", kSentinel, 7, 16, 16, 4, kUnknownHandle, "unknown handle"},
        {"destroyed handle", destroyed, 7, 16, 16, 4, kUnknownHandle, "unknown handle"},
    };
    const std::vector<uint8_t> background = Background(16, 16, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture::Clear();
        // The buffer has 16 x 16 x 4 = 1024 bytes whatever shape the row claims, so a refusal has
        // to come before any pixel is read or written.
        std::vector<uint8_t> frame = background;
        EXPECT_EQ(qx_avatar3d_render(c.handle, frame.data(), frame.data(), c.format, c.shape0, c.shape1, c.shape2),
                  c.code);
        EXPECT_EQ(frame, background);
        EXPECT_TRUE(LogCapture::Contains("|ERROR|render|error " + std::to_string(c.code) + " "))
            << LogCapture::Joined();
        EXPECT_TRUE(LogCapture::Contains(c.log_fragment)) << LogCapture::Joined();
    }
    std::vector<uint8_t> frame = background;
    // One null pointer at a time, so that neither check can hide behind the other.
    EXPECT_EQ(qx_avatar3d_render(handle, nullptr, frame.data(), 7, 16, 16, 4), kArgument);
    EXPECT_EQ(qx_avatar3d_render(handle, frame.data(), nullptr, 7, 16, 16, 4), kArgument);
    EXPECT_EQ(frame, background);
    // The largest frame allowed is accepted (one row, so it stays small).
    std::vector<uint8_t> wide = Background(8192, 1, 3);
    // The counterpart of the 8193 rows: the limit itself is allowed. This helper takes the width
    // first, unlike the exported function, and the buffer is 8192 x 1 x 3 = 24576 bytes.
    EXPECT_EQ(Render(handle, &wide, 8192, 1, 3), 0) << LogCapture::Joined();
    EXPECT_EQ(qx_avatar3d_destroy_handle(kSentinel), kUnknownHandle);
    // The directory is empty as well, yet the code expected is that of the handle, so the handle
    // is judged first.
    EXPECT_EQ(qx_avatar3d_load_asset(kSentinel, "", "params.json"), kUnknownHandle);
}

// Follows the pattern of CreateCase: the label steers NeedsLink, and an extra_text that starts
// with "../" is the target of a link called extra_name.
struct LoadCase {
    const char* what;
    int32_t code;
    const char* log_fragment;
    const char* params;  // nullptr: no params.json
    const char* extra_name = nullptr;
    const char* extra_text = nullptr;
};

// A failed load reports its code and keeps the pendants loaded before: the
// next frame is the same as with the hat alone.
TEST_F(ErrorCodeTest, LoadFailuresKeepThePendantsLoadedBefore) {
    void* handle = nullptr;
    // The frames below are compared byte for byte, so the avatar has to stand still; idle motion
    // would make them differ with no change of pendant.
    QX3D_CREATE_OR_SKIP(handle, SampleParam(kStill));
    ASSERT_EQ(qx_avatar3d_load_asset(handle, (SamplesDir() + "/pendants/hat").c_str(), "params.json"), 0);
    const std::vector<uint8_t> with_hat = Rendered(handle, 96, 72, 3);

    // Deeper than the JSON reader's stack limit, where it throws.
    const std::string too_deep = "{\"pendants\":" + std::string(1100, '[') + std::string(1100, ']') + "}";
    // The too_deep string must outlive this table, which keeps only its c_str(). No row writes the
    // a.glb it names, yet those rows expect code 6, so members, attachments and paths have to be
    // checked before a mesh is opened. "mesh climbing out" asks this across entries: the second
    // one's path is refused before the first one's absent file is noticed. Its path goes one
    // folder down and two up, which ends one above.
    const LoadCase cases[] = {
        {"no params.json", kFile, "params.json: No such file", nullptr},
        {"nested too deep", kConfigKey, "not valid JSON", too_deep.c_str()},
        {"not JSON", kConfigKey, "not valid JSON", "{ \"pendants\": [ "},
        {"top level not an object", kConfigKey, "must be an object", "[]"},
        {"unknown top member", kConfigKey, "unknown member \"hats\"", R"({"hats": []})"},
        {"unknown entry member", kConfigKey, "unknown member \"size\"",
         R"({"pendants": [{"mesh": "a.glb", "size": 2}]})"},
        {"wrong type", kConfigKey, "pendants[0].rotation", R"({"pendants": [{"mesh": "a.glb", "rotation": "up"}]})"},
        {"colour out of range", kConfigKey, "0..1", R"({"pendants": [{"mesh": "a.glb", "color": [2, 0, 0]}]})"},
        {"negative scale", kConfigKey, "scale must be positive", R"({"pendants": [{"mesh": "a.glb", "scale": -1}]})"},
        {"unknown node", kConfigKey, "node 'tail', which the avatar lacks",
         R"({"pendants": [{"mesh": "a.glb", "attach": {"node": "tail"}}]})"},
        {"unknown bone", kConfigKey, "bone 'tail', which the avatar lacks",
         R"({"pendants": [{"mesh": "a.glb", "attach": {"bone": "tail"}}]})"},
        {"node and bone", kConfigKey, "pendants[0].attach: \"node\" and \"bone\" exclude each other",
         R"({"pendants": [{"mesh": "a.glb", "attach": {"node": "head", "bone": "head"}}]})"},
        {"bone size without a bone", kConfigKey, "pendants[0].attach.bone_size: only with \"bone\"",
         R"({"pendants": [{"mesh": "a.glb", "attach": {"node": "head", "bone_size": 1}}]})"},
        {"bone size not positive", kConfigKey, "pendants[0].attach.bone_size: expected a positive number",
         R"({"pendants": [{"mesh": "a.glb", "attach": {"bone": "head", "bone_size": 0}}]})"},
        {"entry without mesh", kMeshMissing, "no \"mesh\" member", R"({"pendants": [{"name": "hat"}]})"},
        {"mesh file missing", kMeshMissing, "gone.glb: mesh file missing", R"({"pendants": [{"mesh": "gone.glb"}]})"},
        {"mesh not glTF", kGltf, "bad.glb", R"({"pendants": [{"mesh": "bad.glb"}]})", "bad.glb", "glTF? no"},
        {"mesh not JSON", kGltf, "bad.gltf: not valid JSON at line 1, column 1",
         R"({"pendants": [{"mesh": "bad.gltf"}]})", "bad.gltf", kSecretText},
        {"mesh above its folder", kConfigKey, "pendants[0].mesh: leaves its directory",
         R"({"pendants": [{"mesh": "../secret.gltf"}]})"},
        {"mesh climbing out", kConfigKey, "pendants[1].mesh: leaves its directory",
         R"({"pendants": [{"mesh": "a.glb"}, {"mesh": "sub/../../secret.gltf"}]})"},
        {"mesh by absolute path", kConfigKey, "pendants[0].mesh: is an absolute path",
         R"({"pendants": [{"mesh": "/etc/passwd"}]})"},
        {"mesh by URI", kConfigKey, "pendants[0].mesh: is a URI", R"({"pendants": [{"mesh": "file:secret.gltf"}]})"},
        {"mesh through a link", kConfigKey, "pendants[0].mesh: leaves its directory through a symbolic link",
         R"({"pendants": [{"mesh": "link.gltf"}]})", "link.gltf", "../secret.gltf"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = ScratchDir() + "/" + std::to_string(&c - cases);
        std::filesystem::create_directories(dir);
        if (!WriteOutsiders(dir) && NeedsLink(c.what)) continue;
        if (c.params != nullptr) WriteTextFile(dir + "/params.json", c.params);
        if (c.extra_name != nullptr && std::string(c.extra_text).rfind("../", 0) == 0) {
            MakeLink(c.extra_text, dir + "/" + c.extra_name);
        } else if (c.extra_name != nullptr) {
            WriteTextFile(dir + "/" + c.extra_name, c.extra_text);
        }
        LogCapture::Clear();
        // All rows use the one handle, so a row also runs after all the failures before it, and
        // anything they left behind would show up here.
        EXPECT_EQ(qx_avatar3d_load_asset(handle, dir.c_str(), "params.json"), c.code);
        EXPECT_TRUE(LogCapture::Contains("|ERROR|load_asset|error " + std::to_string(c.code) + " "))
            << LogCapture::Joined();
        EXPECT_TRUE(LogCapture::Contains(c.log_fragment)) << LogCapture::Joined();
        EXPECT_FALSE(LogCapture::Contains("secret-bytes")) << LogCapture::Joined();
        // A load that dropped the hat first, or kept part of the new list, would give another
        // picture even with the right code.
        EXPECT_EQ(Rendered(handle, 96, 72, 3), with_hat);
    }
    EXPECT_EQ(qx_avatar3d_load_asset(handle, nullptr, "params.json"), kArgument);
    EXPECT_EQ(Rendered(handle, 96, 72, 3), with_hat);
}

#ifndef _WIN32
// No usable EGL display: the vendor library list points nowhere, in a
// process of its own so that no EGL state of this one is involved. (On
// Windows, a driver of too old an OpenGL: gl_version_test.cpp.)
TEST_F(ErrorCodeTest, NoEglDisplayGivesItsOwnCode) {
    // In this style the child process runs the test binary afresh instead of going on from a fork,
    // so it does not inherit the EGL state or threads of earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is set before the creation, which is when the display is looked for. The child
    // reports through its exit status: 0 if code, slot and log line are all right, otherwise 100
    // plus the code, so 105 means that code 5 came back and 109 that the code was right but the
    // slot or the log was not.
    EXPECT_EXIT(
        {
            setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/qx3d_no_vendor.json", 1);
            LogCapture::Install(1);
            void* handle = kSentinel;
            const AvatarCreateParam param = SampleParam();
            const int32_t code = qx_avatar3d_create_handle(&handle, &param);
            const bool logged = LogCapture::Contains("|ERROR|create_handle|error 9 no-egl: ");
            std::exit(code == kCodeNoEgl && handle == kSentinel && logged ? 0 : 100 + code);
        },
        ::testing::ExitedWithCode(0), "");
}

#endif

// At each level one good frame and one refused frame are rendered, which offers one debug line and
// one error line to the filter. Errors pass from level 1 on, the line for a frame only at 4.
TEST_F(ErrorCodeTest, LogLevelsFilterLinesAndNoCallbackMeansSilence) {
    void* handle = nullptr;
    QX3D_CREATE_OR_SKIP(handle, SampleParam());
    std::vector<uint8_t> frame = Background(32, 24, 3);
    const struct {
        int32_t level;
        bool error_line, frame_line;
    } cases[] = {{0, false, false}, {1, true, false}, {3, true, false}, {4, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        LogCapture::Install(c.level);
        ASSERT_EQ(Render(handle, &frame, 32, 24, 3), 0);
        // Format 6 is refused, which provides the error line. Height comes before width here,
        // while the helper above takes 32 x 24 as width and height.
        qx_avatar3d_render(handle, frame.data(), frame.data(), 6, 24, 32, 3);
        EXPECT_EQ(LogCapture::Contains("|ERROR|render|"), c.error_line);
        EXPECT_EQ(LogCapture::Contains("|DEBUG|render|frame "), c.frame_line);
        for (const std::string& line : LogCapture::Lines()) {
            EXPECT_EQ(line.find('\n'), std::string::npos);
            // The search from position 0 finds only a prefix, so each line has to begin with the
            // tag.
            EXPECT_EQ(line.rfind("QX3DAvatar|", 0), 0u) << line;
        }
    }
    // The level stays at the one that lets both kinds of line through, so the silence can only
    // come from the missing callback.
    qx_avatar3d_set_log_callback(nullptr, 4);
    // Emptied after the callback is taken away, so whatever is found below was written by the
    // refused render.
    LogCapture::Clear();
    qx_avatar3d_render(handle, frame.data(), frame.data(), 6, 24, 32, 3);
    EXPECT_TRUE(LogCapture::Lines().empty());
    // The callback is a good one, so the refusal is about the level alone.
    EXPECT_EQ(qx_avatar3d_set_log_callback(&LogCapture::Callback, 9), kArgument);
}

}  // namespace
}  // namespace qx3d_test
