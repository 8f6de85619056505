/* restore: restores an LZPT container to a file with liblzpt.
 *
 *   restore [-T THREADS] CONTAINER OUTPUT
 *
 * The container is checked against the trailer lzpt writes when it has one
 * (the output is then exactly the original); without one it restores as
 * whole blocks. THREADS: 0 (the default) for the library's choice, one per
 * processor. The output
 * is written through lzpt_output_to_fd, in order, by the restore's threads in
 * turn.
 *
 * Build: cc restore.c $(pkg-config --cflags --libs lzpt), or with CMake:
 * find_package(lzpt CONFIG REQUIRED) and lzpt::lzpt. */
/* NOLINTNEXTLINE(bugprone-reserved-identifier): the feature-test macro's name is POSIX's */
#define _POSIX_C_SOURCE 200809L /* fileno */
#include <lzpt.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#define file_descriptor _fileno
#else
#define file_descriptor fileno
#endif

int main(int argc, char** argv) {
    lzpt_restore_options options;
    lzpt_restore_result result;
    lzpt_output output;
    lzpt_source* source = NULL;
    FILE* out;
    lzpt_status status;
    int arg = 1;

    lzpt_restore_options_init(&options);
    if (argc == 5 && strcmp(argv[1], "-T") == 0) {
        options.threads = (unsigned)strtoul(argv[2], NULL, 10);
        arg = 3;
    }
    if (argc - arg != 2) {
        fprintf(stderr, "usage: restore [-T THREADS] CONTAINER OUTPUT\n");
        return 2;
    }
    status = lzpt_source_open(argv[arg], &source);
    if (status != LZPT_STATUS_OK) {
        perror(argv[arg]);
        return 1;
    }
    out = fopen(argv[arg + 1], "wb");
    if (out == NULL) {
        perror(argv[arg + 1]);
        lzpt_source_free(source);
        return 1;
    }
    status = lzpt_output_to_fd(file_descriptor(out), &output);
    if (status != LZPT_STATUS_OK) {
        fprintf(stderr, "restore: %s\n", lzpt_status_string(status));
        fclose(out);
        lzpt_source_free(source);
        return 1;
    }
    memset(&result, 0, sizeof result);
    result.size = sizeof result;
    status = lzpt_restore(source, &output, &options, &result);
    lzpt_source_free(source);
    if (fclose(out) != 0 && status == LZPT_STATUS_OK) {
        status = LZPT_STATUS_WRITE_ERROR;
    }
    if (status != LZPT_STATUS_OK) {
        fprintf(stderr, "restore: %s: %s", argv[arg], lzpt_status_string(status));
        if (result.failure.place == LZPT_AT_BLOCK || result.failure.place == LZPT_AT_WRITE) {
            fprintf(stderr, " (block #%lu)", (unsigned long)result.failure.block);
        }
        fputc('\n', stderr);
        remove(argv[arg + 1]);
        return 1;
    }
    printf("restored '%s' to '%s', %llu bytes (liblzpt %s)\n", argv[arg], argv[arg + 1],
           (unsigned long long)result.restored, lzpt_version_string());
    return 0;
}
