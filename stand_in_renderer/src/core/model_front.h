// Which way a model faces in its file: glTF's +z, or another horizontal axis
// for files made in a tool whose forward axis is another one (a figure that
// walks along +x). config.ini's [mesh] front names it; the glTF loader turns
// such a model about +y so that its front faces +z, the way every other
// model stands, before anything else sees it.
#ifndef QX3D_CORE_MODEL_FRONT_H
#define QX3D_CORE_MODEL_FRONT_H

namespace qx3d {

enum class ModelFront { kPlusZ, kMinusZ, kPlusX, kMinusX };

}  // namespace qx3d

#endif
