// TinyGLTF's implementation, for the Windows cross build, which has its
// header but no compiled library (Linux links Debian's libtinygltf).
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
