// The operating-system calls that tests and the renderer double make:
// thread ids and loading a library by path, as a host does.
#ifndef QX_TEST_PLATFORM_H
#define QX_TEST_PLATFORM_H

#include <cstdint>
#include <string>

namespace qx_test {

uint32_t ThisThreadId();

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // False, with error() set, when the library cannot be loaded.
    bool Open(const std::string& path);
    void* Symbol(const char* name) const;
    const std::string& error() const { return error_; }

private:
    void* module_ = nullptr;
    std::string error_;
};

// The folder holding the running test program.
std::string ExecutableDir();

}  // namespace qx_test

#endif
