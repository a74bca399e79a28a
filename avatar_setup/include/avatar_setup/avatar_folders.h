// A user's own glTF or VRM file (avatar_host --avatar, the OBS filter): the
// model and mesh directories that the entry library is pointed at, with the
// config.ini that the renderer's set-up (qx3d/avatar_setup.h) writes for it.
//
// The model directory is <work>/model, holding config.ini. The mesh
// directory is the file's own directory, so that a .gltf finds its buffers
// and images beside it; a file whose name config.ini cannot carry is placed
// as <work>/mesh/avatar.<ext> (hard link or copy). <work> is a
// temporary folder removed at the end of the run, or a kept folder.
#pragma once

#include <stdexcept>
#include <string>

// Why the folders could not be made, for the host to word: what() says what
// went wrong, subject() what it concerns (the avatar file, or the folder the
// host asked to keep).
class AvatarFolderError : public std::runtime_error {
public:
    enum class Subject { kAvatarFile, kKeptFolder };
    AvatarFolderError(Subject subject, const std::string& message)
        : std::runtime_error(message), subject_(subject) {}
    Subject subject() const { return subject_; }

private:
    Subject subject_;
};

class AvatarFolders {
public:
    // keep_dir "" makes a temporary folder. frame_width and frame_height size
    // the framing; follow_face has the avatar follow the face in the frames.
    // Throws AvatarFolderError.
    AvatarFolders(const std::string& avatar_file, const std::string& keep_dir, int frame_width,
                  int frame_height, bool follow_face = false);
    ~AvatarFolders();
    AvatarFolders(const AvatarFolders&) = delete;
    AvatarFolders& operator=(const AvatarFolders&) = delete;

    const std::string& model_dir() const { return model_dir_; }
    const std::string& mesh_dir() const { return mesh_dir_; }

private:
    void prepare(const std::string& avatar_file, int frame_width, int frame_height,
                 bool follow_face);

    std::string work_dir_;
    bool remove_ = false;
    std::string model_dir_;
    std::string mesh_dir_;
};
