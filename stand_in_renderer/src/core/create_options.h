// The two numeric fields of the create block.
//
// option_u64 is a set of flags; 0 (what the entry library writes) means the
// defaults: idle motion on, antialiased edges (the backend's own choice of
// method), only the avatar's region drawn.
//   bit 0  hold the idle motion at its rest pose (still avatar)
//   bit 1  no antialiasing (aliased edges, cheaper); wins over bit 3
//   bit 2  full-frame path: upload, draw and read back the whole frame (the
//          naive way, kept as a reference for tests and benchmarks)
//   bit 3  4x multisampling in place of the default method
// Other bits are reserved and rejected.
//
// option_u32 is the revision of the block's meaning; 1 (what the entry
// library writes) is this one, and 0 is taken as 1. Others are rejected.
#ifndef QX3D_CORE_CREATE_OPTIONS_H
#define QX3D_CORE_CREATE_OPTIONS_H

#include <cstdint>

namespace qx3d {

constexpr uint64_t kOptionStill = 1u << 0;
constexpr uint64_t kOptionNoMultisample = 1u << 1;
constexpr uint64_t kOptionFullFramePath = 1u << 2;
constexpr uint64_t kOptionMultisample = 1u << 3;
constexpr uint64_t kKnownOptions = kOptionStill | kOptionNoMultisample | kOptionFullFramePath | kOptionMultisample;

struct CreateOptions {
    bool animate = true;
    bool antialiased = true;
    bool multisample = false;  // 4x multisampling asked for (only when antialiased)
    bool full_frame_path = false;
};

// False, with a static reason, for reserved bits or an unknown revision.
bool DecodeCreateOptions(uint64_t option_u64, uint32_t option_u32, CreateOptions* options, const char** reason);

}  // namespace qx3d

#endif
