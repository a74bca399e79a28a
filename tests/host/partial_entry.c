/* An entry library that lacks QXAvatarEntryUpdateRuntimeParam: the host must
 * refuse it by name instead of calling through a null pointer. */
#include <stdint.h>

typedef void (*LogCallback)(int32_t level, const char* record);

int32_t QXAvatarEntrySetLogCallback(LogCallback callback) {
    (void)callback;
    return 0;
}
int32_t QXAvatarEntryInit(const void* init_record, void** entry_handle) {
    (void)init_record;
    (void)entry_handle;
    return -1;
}
int32_t QXAvatarEntryUninit(void* entry_handle) {
    (void)entry_handle;
    return 0;
}
int32_t QXAvatarEntryDoProcess(void* entry_handle, void* reserved, void** frames) {
    (void)entry_handle;
    (void)reserved;
    (void)frames;
    return -1;
}
