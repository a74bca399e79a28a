/* The smallest host: compiled against the installed header only, it loads
 * the installed entry library by path, resolves the five functions, and
 * renders one frame. Usage: tiny_host ENTRY_LIBRARY */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <qx_avatar_rc_entry.h>

static int g_records;

static void count_record(int32_t level, const char* record) {
    (void)level;
    if (record != NULL && strstr(record, "|init, custom_param:tiny host\r\n") != NULL) {
        ++g_records;
    }
}

typedef int32_t (*SetLogCallbackFn)(LogCallback);
typedef int32_t (*InitFn)(const void*, void**);
typedef int32_t (*UninitFn)(void*);
typedef int32_t (*DoProcessFn)(void*, void*, void**);
typedef int32_t (*UpdateRuntimeParamFn)(void*, const char*);

/* dlsym returns an object pointer; POSIX guarantees that it converts to the
 * function's type. */
#define RESOLVE(type, name)                                \
    type name;                                             \
    *(void**)(&name) = dlsym(library, #name);              \
    if (name == NULL) {                                    \
        fprintf(stderr, "tiny_host: %s missing\n", #name); \
        return 1;                                          \
    }

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "tiny_host: %s\n", dlerror());
        return 1;
    }
    RESOLVE(SetLogCallbackFn, QXAvatarEntrySetLogCallback)
    RESOLVE(InitFn, QXAvatarEntryInit)
    RESOLVE(UninitFn, QXAvatarEntryUninit)
    RESOLVE(DoProcessFn, QXAvatarEntryDoProcess)
    RESOLVE(UpdateRuntimeParamFn, QXAvatarEntryUpdateRuntimeParam)

    char init_record[QX_AVATAR_INIT_CUSTOM_PARAM_OFFSET + 16] = {0};
    strcpy(init_record + QX_AVATAR_INIT_CUSTOM_PARAM_OFFSET, "tiny host");
    QXAvatarEntrySetLogCallback(count_record);
    void* handle = NULL;
    if (QXAvatarEntryInit(init_record, &handle) != 0 || handle == NULL) return 1;
    if (QXAvatarEntryUpdateRuntimeParam(handle, "{") != 12) return 1;

    /* Without directories the library refuses the frame and leaves it. */
    unsigned char record[QX_AVATAR_FRAME_BYTES_OFFSET + 2 * 2 * 3];
    QXAvatarFrameHeader header = {2, 2, 3};
    memcpy(record, &header, sizeof header);
    memset(record + QX_AVATAR_FRAME_BYTES_OFFSET, 77, 12);
    void* frames[1] = {record};
    if (QXAvatarEntryDoProcess(handle, NULL, frames) != -1) return 1;
    if (record[QX_AVATAR_FRAME_BYTES_OFFSET] != 77) return 1;

    if (QXAvatarEntryUninit(handle) != 0) return 1;
    QXAvatarEntrySetLogCallback(NULL);
    if (g_records != 1) {
        fprintf(stderr, "tiny_host: the init record did not arrive\n");
        return 1;
    }
    puts("tiny_host: ok");
    return 0;
}
