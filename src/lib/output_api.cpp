// The outputs of lzpt.h that the library makes: a descriptor, written in
// order or at positions, with or without holes, over the engine's output
// (src/engine).
#include "lzpt.h"
#include "restore_engine.h"

using namespace lzpt;

lzpt_status lzpt_output_to_fd(int fd, lzpt_output* output) { return lzpt_output_to_fd_ex(fd, 0, output); }

lzpt_status lzpt_output_to_fd_ex(int fd, unsigned flags, lzpt_output* output) {
    if (output == nullptr || fd < 0 || (flags & ~LZPT_OUTPUT_HOLES) != 0) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    return output_to_fd(fd, flags, output);
}
