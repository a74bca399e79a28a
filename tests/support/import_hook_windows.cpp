/*
 * Walks the in-memory PE headers of a loaded module to its import descriptors, finds the wanted
 * function by name and swaps the address in its slot. The module's later calls through that slot
 * reach the replacement, while the returned address lets the caller forward to the earlier target.
 * Nothing changes when the search fails.
 */
#include "import_hook_windows.h"

#if defined(_WIN32)

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

namespace qx_test {

const char kEntryLibraryFile[] = "qx_avatar_rc_entry.dll";

void* ReplaceImport(const char* module_file, const char* imported_dll, const char* function, void* replacement) {
    HMODULE module = GetModuleHandleA(module_file);
    if (module == nullptr) return nullptr;
    BYTE* const base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;

    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        // A non-matching descriptor is skipped. A matching DLL without the function does not end
        // the search either, since a module may hold several descriptors for one DLL.
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), imported_dll) != 0) continue;
        // The name table says which function each slot of the address table holds.
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        // Names and slots are parallel arrays, so both pointers must advance together, even past
        // ordinal imports, which have no name to compare.
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0) continue;

            // The table lies in a read-only section once the loader has bound it.
            DWORD protection = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection)) {
                return nullptr;
            }
            // Read before the overwrite, as this is the only record of the old target.
            void* const original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            // Puts the page's earlier protection back; the call needs a valid place for the old
            // value, so the variable is reused.
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
            FlushInstructionCache(GetCurrentProcess(), &slots->u1.Function, sizeof(slots->u1.Function));
            return original;
        }
    }
    return nullptr;
}

}  // namespace qx_test

#endif
