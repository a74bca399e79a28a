// read_model_facts for a build without TinyGLTF (the Windows cross build,
// where no Windows TinyGLTF is at hand): --avatar says so.
#include "host_error.h"
#include "model_bounds.h"

ModelFacts read_model_facts(const std::string& path) {
    throw HostError("--avatar: " + path + ": this avatar_host is built without glTF reading "
                    "(TinyGLTF); draw it with --model-dir and --mesh-dir and a config.ini");
}
