#include "avatar_setup/avatar_folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "avatar_setup/file_platform.h"
#include "avatar_setup/make_folder.h"
#include "qx3d/avatar_setup.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& message) {
    throw AvatarFolderError(AvatarFolderError::Subject::kAvatarFile, message);
}

void make_kept_folder(const std::string& directory) {
    const std::string problem = make_folder(directory);
    if (!problem.empty()) throw AvatarFolderError(AvatarFolderError::Subject::kKeptFolder, problem);
}

void write_text(const std::string& path, const std::string& text) {
    std::FILE* file = host_platform::open_file(path, "wb");
    if (file == nullptr) fail("cannot write " + path + ": " + std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written)
        fail("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace

AvatarFolders::AvatarFolders(const std::string& avatar_file, const std::string& keep_dir,
                             int frame_width, int frame_height, bool follow_face) {
    if (keep_dir.empty()) {
        std::string error;
        work_dir_ = host_platform::make_temporary_directory("avatar_host_", error);
        if (work_dir_.empty()) fail("cannot make a temporary folder: " + error);
        remove_ = true;
    } else {
        make_kept_folder(keep_dir);
        std::error_code ec;
        work_dir_ = host_platform::from_path(
            fs::absolute(host_platform::to_path(keep_dir), ec).lexically_normal());
        if (ec) work_dir_ = keep_dir;
    }
    try {
        prepare(avatar_file, frame_width, frame_height, follow_face);
    } catch (...) {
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

void AvatarFolders::prepare(const std::string& avatar_file, int frame_width, int frame_height,
                            bool follow_face) {
    std::error_code ec;
    const fs::path file = fs::absolute(host_platform::to_path(avatar_file), ec).lexically_normal();
    if (ec || !fs::is_regular_file(file, ec)) fail("no such file: " + avatar_file);
    const std::string absolute = host_platform::from_path(file);
    qx3d::AvatarSetup setup;
    const qx3d::AvatarFileResult result =
        qx3d::SetUpAvatar(absolute, frame_width, frame_height, follow_face, &setup);
    if (result.problem == qx3d::AvatarFileProblem::kNotAModelFile) {
        fail(avatar_file + " is not a .glb, .gltf or .vrm file");
    }
    if (!result.Ok()) fail(absolute + ": not a readable glTF file: " + result.reason);

    model_dir_ = host_platform::from_path(host_platform::to_path(work_dir_) / "model");
    make_kept_folder(model_dir_);
    if (!setup.renamed) {
        mesh_dir_ = host_platform::from_path(file.parent_path());
    } else {
        // Not as a symbolic link: the renderer refuses files that lead out
        // of their directory; a hard link where it can be made, else a copy.
        mesh_dir_ = host_platform::from_path(host_platform::to_path(work_dir_) / "mesh");
        make_kept_folder(mesh_dir_);
        const fs::path link = host_platform::to_path(mesh_dir_) / setup.mesh_file;
        fs::remove(link, ec);
        fs::create_hard_link(file, link, ec);
        if (ec) fs::copy_file(file, link, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            fail("cannot place " + absolute + " as " + host_platform::from_path(link) + ": " +
                 ec.message());
        }
    }
    write_text(host_platform::from_path(host_platform::to_path(model_dir_) / "config.ini"),
               setup.config_text);
}
