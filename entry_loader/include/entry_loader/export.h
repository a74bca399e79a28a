// What the entry loader exports. On Linux it is one shared library for the
// whole process, so that the GStreamer element and the Python package, when
// both are loaded, share one registry of libraries and one router of their
// records; on Windows it is linked into the program.
#pragma once

#if defined(ENTRY_LOADER_SHARED) && defined(__GNUC__) && !defined(_WIN32)
#define ENTRY_LOADER_API __attribute__((visibility("default")))
#else
#define ENTRY_LOADER_API
#endif
