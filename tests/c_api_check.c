/* lzpt.h from C99, compiled with every warning as an error: the header is C,
 * and the library links and runs from a C program. Exits 0 when the library
 * is the header's version, restores a container packed in memory, a packer
 * packs a block as lzpt_encode_block does, and a container packed into a
 * buffer with its trailer restores into one of the size it tells. */
#include "lzpt.h"

#include <stdlib.h>
#include <string.h>

struct count {
    size_t blocks;
    int zero; /* whether every byte restored is 0 */
};

static int count_blocks(void* user, const uint8_t* data, size_t size) {
    struct count* c = (struct count*)user;
    size_t i;
    for (i = 0; i < size; ++i) {
        if (data[i] != 0) {
            c->zero = 0;
        }
    }
    c->blocks++;
    return 0;
}

static int same_block_through_a_packer(const uint8_t* block) {
    static uint8_t one[LZPT_BLOCK_BOUND];
    static uint8_t other[LZPT_BLOCK_BOUND];
    size_t one_size = 0;
    size_t other_size = 0;
    lzpt_packer* packer = lzpt_packer_new(LZPT_LEVEL_MAX);
    int same = packer != NULL &&
               lzpt_packer_encode_block(packer, block, one, sizeof one, &one_size) == LZPT_STATUS_OK &&
               lzpt_encode_block(block, LZPT_LEVEL_MAX, other, sizeof other, &other_size) == LZPT_STATUS_OK &&
               one_size == other_size && memcmp(one, other, one_size) == 0;
    lzpt_packer_free(packer);
    return same;
}

/* The input back, exactly, through the calls over buffers; a buffer one
 * byte short is refused before anything is written. */
static int round_trip_through_buffers(const uint8_t* input, size_t size) {
    size_t bound = lzpt_pack_buffer_bound(size);
    uint8_t* container = (uint8_t*)malloc(bound);
    uint8_t* restored = (uint8_t*)malloc(size);
    size_t container_size = 0;
    size_t restored_size = 0;
    uint64_t told = 0;
    lzpt_size_kind kind = LZPT_SIZE_AT_MOST;
    lzpt_restore_result result;
    int ok = container != NULL && restored != NULL &&
             lzpt_pack_buffer(input, size, LZPT_LEVEL_MIN, container, bound, &container_size) == LZPT_STATUS_OK &&
             lzpt_restored_size(container, container_size, NULL, &told, &kind) == LZPT_STATUS_OK && told == size &&
             kind == LZPT_SIZE_EXACT;
    result.size = sizeof result;
    ok = ok &&
         lzpt_restore_buffer(container, container_size, restored, size - 1, &restored_size, NULL, &result) ==
             LZPT_STATUS_DST_TOO_SMALL &&
         result.failure.place == LZPT_AT_WRITE && restored_size == 0 &&
         lzpt_restore_buffer(container, container_size, restored, size, &restored_size, NULL, &result) ==
             LZPT_STATUS_OK &&
         restored_size == size && memcmp(restored, input, size) == 0;
    free(container);
    free(restored);
    return ok;
}

int main(void) {
    static uint8_t plain[LZPT_BLOCK_SIZE + 1];
    struct count c = {0, 1};
    size_t bound = lzpt_pack_bound(sizeof plain);
    size_t size = 0;
    uint8_t* packed = (uint8_t*)malloc(bound);
    lzpt_status status;
    int ok;

    if (lzpt_version_number() != LZPT_VERSION_NUMBER || strcmp(lzpt_version_string(), LZPT_VERSION_STRING) != 0) {
        free(packed);
        return 1;
    }
    if (packed == NULL) {
        return 2;
    }
    status = lzpt_pack(plain, sizeof plain, LZPT_LEVEL_DEFAULT, packed, bound, &size);
    ok = status == LZPT_STATUS_OK && lzpt_restore_memory(packed, size, count_blocks, &c) == LZPT_STATUS_OK &&
         c.blocks == 2 && c.zero;
    free(packed);
    if (!ok) {
        return 3;
    }
    if (!same_block_through_a_packer(plain)) {
        return 4;
    }
    plain[LZPT_BLOCK_SIZE] = 7; /* the last byte, alone in its block: no padding */
    return round_trip_through_buffers(plain, sizeof plain) ? 0 : 5;
}
