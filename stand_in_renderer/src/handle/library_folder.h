// The folder this renderer library was loaded from (Windows only): where a
// Windows user puts the files that Debian installs under /usr/share, such as
// the face landmark model.
#ifndef QX3D_HANDLE_LIBRARY_FOLDER_H
#define QX3D_HANDLE_LIBRARY_FOLDER_H

#include <string>

namespace qx3d {

// QX3DAvatar.dll's folder in UTF-8, without a trailing separator; "" when
// Windows does not say.
std::string LibraryFolder();

}  // namespace qx3d

#endif
