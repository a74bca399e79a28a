// Why a library could not be loaded or found, in words a host can show as
// they are (the path and the system's reason); each host puts its own
// context in front (avatar_host its option's name).
#pragma once

#include <stdexcept>
#include <string>

#include "entry_loader/export.h"

namespace entry_loader {

class ENTRY_LOADER_API LoadError : public std::runtime_error {
public:
    explicit LoadError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace entry_loader
