// The Linux side of loader_platform.h.
#include "loader_platform.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace entry_loader::platform {

void* open_library(const std::string& path, std::string& error) {
    // Clears any older error, so that the dlerror() below tells of this dlopen.
    dlerror();
    // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : "unknown loader error";
    }
    return handle;
}

void* find_symbol(void* library, const char* name) { return dlsym(library, name); }

void close_library(void* library) {
    if (library != nullptr) dlclose(library);
}

std::string shared_library_file_name(const std::string& base_name) {
    return "lib" + base_name + ".so";
}

std::string executable_directory() {
    std::string buffer(4096, '\0');
    // readlink writes no terminator; its count alone tells where the path ends, hence the resize.
    ssize_t n = readlink("/proc/self/exe", &buffer[0], buffer.size() - 1);
    if (n <= 0) return "";
    buffer.resize(static_cast<size_t>(n));
    size_t slash = buffer.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : buffer.substr(0, slash);
}

// Only the child handler is set; nothing runs before the fork or in the parent.
void on_fork_child(void (*in_child)()) { pthread_atfork(nullptr, nullptr, in_child); }

bool is_regular_file(const std::string& path) {
    struct stat facts {};
    // stat follows symbolic links, so a link to a regular file counts as one.
    return stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

}  // namespace entry_loader::platform
