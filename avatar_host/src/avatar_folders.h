// --avatar FILE: the model and mesh directories that the entry library is
// pointed at for a user's own glTF or VRM file, with a generated config.ini
// that frames it (avatar_framing.h).
//
// The model directory is <work>/model, holding config.ini. The mesh
// directory is the file's own directory, so that a .gltf finds its buffers
// and images beside it; a file whose name config.ini cannot carry is placed
// as <work>/mesh/avatar.<ext> (hard link or copy). <work> is a
// temporary folder removed at the end of the run, or --avatar-dir, kept.
#pragma once

#include <string>

#include "frame_format.h"

class AvatarFolders {
public:
    // Throws HostError naming --avatar or --avatar-dir.
    // `follow_face`: the config.ini has the avatar follow the face in the frames.
    AvatarFolders(const std::string& avatar_file, const std::string& keep_dir,
                  const FrameFormat& format, bool follow_face);
    ~AvatarFolders();
    AvatarFolders(const AvatarFolders&) = delete;
    AvatarFolders& operator=(const AvatarFolders&) = delete;

    const std::string& model_dir() const { return model_dir_; }
    const std::string& mesh_dir() const { return mesh_dir_; }

private:
    void prepare(const std::string& avatar_file, const FrameFormat& format, bool follow_face);

    std::string work_dir_;
    bool remove_ = false;
    std::string model_dir_;
    std::string mesh_dir_;
};
