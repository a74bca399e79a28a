/*
 * Turns a user's model file into two folder paths, one with a generated config.ini and one with
 * the mesh. The constructor settles the work folder, then runs prepare(), which checks the file,
 * reads its facts, decides where the mesh is read from and writes config.ini last. Problems found
 * here are thrown as HostError. A temporary work folder goes away with the object, so the object
 * must outlive the use of both paths.
 */
#include "avatar_folders.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "avatar_framing.h"
#include "host_error.h"
#include "model_bounds.h"
#include "output_paths.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

bool ends_with(const std::string& text, const std::string& end) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string lower_case(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A file name that a config.ini value carries as it is: no comment
// characters, no space at either end, nothing unprintable, a short line.
bool fits_config_value(const std::string& name) {
    if (name.empty() || name.size() > 150 || name.front() == ' ' || name.back() == ' ') {
        return false;
    }
    for (char c : name) {
        // Without the cast, a UTF-8 byte such as 0xC3 is negative where char is signed and would
        // count as a control character.
        if (c == ';' || c == '#' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

void write_text(const std::string& path, const std::string& text) {
    std::FILE* file = host_platform::open_file(path, "wb");
    if (file == nullptr) {
        throw HostError("--avatar: cannot write " + path + ": " + std::strerror(errno));
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first in the test so that the file is closed even after a short write; it also
    // reports errors that show only when buffered bytes are flushed.
    if (std::fclose(file) != 0 || !written) {
        throw HostError("--avatar: cannot write " + path + ": " + std::strerror(errno));
    }
}

}  // namespace

AvatarFolders::AvatarFolders(const std::string& avatar_file, const std::string& keep_dir,
                             const FrameFormat& format, bool follow_face) {
    if (keep_dir.empty()) {
        std::string error;
        work_dir_ = host_platform::make_temporary_directory("avatar_host_", error);
        if (work_dir_.empty()) {
            throw HostError("--avatar: cannot make a temporary folder: " + error);
        }
        // Set only once the folder exists; a folder the user named leaves this false and is never
        // deleted.
        remove_ = true;
    } else {
        make_directory("--avatar-dir", keep_dir);
        std::error_code ec;
        work_dir_ = host_platform::from_path(
            fs::absolute(host_platform::to_path(keep_dir), ec).lexically_normal());
        if (ec) work_dir_ = keep_dir;
    }
    try {
        prepare(avatar_file, format, follow_face);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the temporary
        // folder has to be removed here as well.
        if (remove_) {
            std::error_code ignored;
            fs::remove_all(host_platform::to_path(work_dir_), ignored);
        }
        throw;
    }
}

AvatarFolders::~AvatarFolders() {
    if (remove_) {
        std::error_code ignored;
        fs::remove_all(host_platform::to_path(work_dir_), ignored);
    }
}

void AvatarFolders::prepare(const std::string& avatar_file, const FrameFormat& format,
                            bool follow_face) {
    std::error_code ec;
    const fs::path file = fs::absolute(host_platform::to_path(avatar_file), ec).lexically_normal();
    if (ec || !fs::is_regular_file(file, ec)) {
        throw HostError("--avatar: no such file: " + avatar_file);
    }
    const std::string name = host_platform::from_path(file.filename());
    const std::string lower = lower_case(name);
    if (!ends_with(lower, ".glb") && !ends_with(lower, ".gltf") && !ends_with(lower, ".vrm")) {
        throw HostError("--avatar: " + avatar_file + " is not a .glb, .gltf or .vrm file");
    }
    const ModelFacts facts = read_model_facts(host_platform::from_path(file));

    model_dir_ = host_platform::from_path(host_platform::to_path(work_dir_) / "model");
    make_directory("--avatar-dir", model_dir_);
    std::string mesh_file = name;
    if (fits_config_value(name)) {
        // The renderer reads .glb, .gltf and .vrm files where they lie.
        mesh_dir_ = host_platform::from_path(file.parent_path());
    } else {
        // A name that config.ini cannot hold is placed under one it can. Not
        // as a symbolic link: the renderer refuses files that lead out of
        // their directory; a hard link where it can be made, else a copy.
        mesh_dir_ = host_platform::from_path(host_platform::to_path(work_dir_) / "mesh");
        make_directory("--avatar-dir", mesh_dir_);
        // The extension test above guarantees a dot: "my;Face.VRM" becomes "avatar.vrm".
        mesh_file = "avatar" + lower.substr(lower.rfind('.'));
        const fs::path link = host_platform::to_path(mesh_dir_) / mesh_file;
        // A kept folder may still hold the link of an earlier run. The hard link cannot be made
        // over an existing name, and copying onto an old link could overwrite the model file it
        // shares its data with.
        fs::remove(link, ec);
        fs::create_hard_link(file, link, ec);
        // A hard link fails across file systems, for example; the copy then sets ec anew, so the
        // test below judges the last attempt.
        if (ec) fs::copy_file(file, link, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            throw HostError("--avatar: cannot place " + host_platform::from_path(file) + " as " +
                            host_platform::from_path(link) +
                            ": " + ec.message());
        }
    }
    // Converted before dividing, since an integer division would make 1920 by 1080 an aspect of 1
    // and not 1.78.
    const double aspect = static_cast<double>(format.width) / static_cast<double>(format.height);
    write_text(host_platform::from_path(host_platform::to_path(model_dir_) / "config.ini"),
               make_avatar_config(host_platform::from_path(file), mesh_file, frame_avatar(facts, aspect),
                                  follow_face));
}
