// TinyGLTF's implementation, for builds without Debian's shared library (the
// Windows cross build): the same header, compiled here once, with stb's image
// reader and writer as Debian's library has them.
#define TINYGLTF_IMPLEMENTATION
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <tiny_gltf.h>
