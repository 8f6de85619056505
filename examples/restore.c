/* restore: restores an LZPT container to a file with liblzpt.
 *
 *   restore CONTAINER OUTPUT
 *
 * Build: cc restore.c $(pkg-config --cflags --libs lzpt), or with CMake:
 * find_package(lzpt CONFIG REQUIRED) and lzpt::lzpt. */
#include <lzpt.h>

#include <stdio.h>

/* The sink: each restored block, LZPT_BLOCK_SIZE bytes, goes to the file. */
static int write_block(void* user, const uint8_t* data, size_t size) {
    return fwrite(data, 1, size, (FILE*)user) == size ? 0 : 1;
}

int main(int argc, char** argv) {
    FILE* out;
    lzpt_status status;

    if (argc != 3) {
        fprintf(stderr, "usage: restore CONTAINER OUTPUT\n");
        return 2;
    }
    out = fopen(argv[2], "wb");
    if (out == NULL) {
        perror(argv[2]);
        return 1;
    }
    status = lzpt_restore_file(argv[1], write_block, out);
    if (fclose(out) != 0 && status == LZPT_STATUS_OK) {
        status = LZPT_STATUS_WRITE_ERROR;
    }
    if (status != LZPT_STATUS_OK) {
        fprintf(stderr, "restore: %s: %s\n", argv[1], lzpt_status_string(status));
        return 1;
    }
    printf("restored '%s' to '%s' (liblzpt %s)\n", argv[1], argv[2], lzpt_version_string());
    return 0;
}
