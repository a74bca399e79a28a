// Windows only: redirects one imported function of a loaded DLL by rewriting
// its slot in the DLL's import address table. The test probes use it where
// Linux interposes a symbol: the entry library's own calls into kernel32 and
// the C runtime then pass through a counting function of the test program,
// which forwards to the function the slot held.
#ifndef QX_IMPORT_HOOK_WINDOWS_H
#define QX_IMPORT_HOOK_WINDOWS_H

#if defined(_WIN32)

namespace qx_test {

// The file name of the entry library, as the loader knows it once loaded.
extern const char kEntryLibraryFile[];

// In the import table of module_file (already loaded), replaces the slot of
// function imported from imported_dll (names compared without case) with
// replacement. Returns what the slot held, or nullptr when the module is not
// loaded or does not import that function by name.
void* ReplaceImport(const char* module_file, const char* imported_dll, const char* function, void* replacement);

}  // namespace qx_test

#endif
#endif
