// Names that a pack's own files give (config.ini's [mesh] file, a pendant's
// "mesh" in params.json, a glTF buffer or image uri) resolve inside the
// directory they are read from. Packs are shared and downloaded like any
// other asset, so such a name must not reach the rest of the file system:
// absolute paths, drive letters, URIs ("file:..."), ".." that climbs out of
// the directory and symbolic links that lead out of it are refused.
#ifndef QX3D_CORE_CONTAINED_PATH_H
#define QX3D_CORE_CONTAINED_PATH_H

#include <string>

namespace qx3d {

// Why `name` cannot name a file inside its directory, judged from the text
// alone ("is an absolute path", ...), or null when it can. Never quotes it.
const char* EscapingNameReason(const std::string& name);

// The path of `name` inside `dir` (as JoinPath writes it). False with `why`
// set when the text escapes (EscapingNameReason) or when the file, through
// symbolic links, lies outside the directory. A file that does not exist is
// not refused here: its reader reports it missing.
bool ResolveInside(const std::string& dir, const std::string& name, std::string* path, std::string* why);

}  // namespace qx3d

#endif
