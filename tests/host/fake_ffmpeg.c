/* A stand-in for ffmpeg.exe and ffprobe.exe (built under both names) for
 * avatar_host.exe's child processes under Wine, where no ffmpeg is: it
 * checks that its input file arrived whole (by opening it), then answers as
 * ffprobe does, or fails as a decoder after two 8x4 RGB frames, or as an
 * encoder after counting the bytes that it was sent. */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    const char* input = NULL;
    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "-i") == 0) input = argv[i + 1];
    }
    if (input != NULL && strncmp(input, "file:", 5) == 0) {
        FILE* file = fopen(input + 5, "rb");
        if (file == NULL) {
            fprintf(stderr, "cannot open [%s]\n", input + 5);
            return 1;
        }
        fclose(file);
    }
    if (strstr(argv[0], "ffprobe") != NULL) {
        printf("codec_type=video\nwidth=8\nheight=4\navg_frame_rate=10/1\n");
        return 0;
    }
    if (strcmp(argv[argc - 1], "pipe:1") == 0) {
        _setmode(_fileno(stdout), _O_BINARY);
        for (int i = 0; i < 2 * 8 * 4 * 3; ++i) putchar('A');
        fflush(stdout);
        fprintf(stderr, "first line\ndecoder: broken packet at frame 2\n");
        return 1;
    }
    _setmode(_fileno(stdin), _O_BINARY);
    size_t bytes = 0;
    while (getchar() != EOF) ++bytes;
    fprintf(stderr, "encoder: took %u bytes\n", (unsigned)bytes);
    return 1;
}
