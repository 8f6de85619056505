/* lzpt.h from C99, compiled with every warning as an error: the header is C,
 * and the library links and runs from a C program. Exits 0 when the library
 * is the header's version, restores a container packed in memory, and a
 * packer packs a block as lzpt_encode_block does. */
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

int main(void) {
    static uint8_t plain[LZPT_BLOCK_SIZE + 1];
    struct count c = {0, 1};
    size_t bound = lzpt_pack_bound(sizeof plain);
    size_t size = 0;
    uint8_t* packed = (uint8_t*)malloc(bound);
    lzpt_status status;
    int ok;

    if (lzpt_version_number() != LZPT_VERSION_NUMBER || strcmp(lzpt_version_string(), LZPT_VERSION_STRING) != 0) {
        return 1;
    }
    if (packed == NULL) {
        return 2;
    }
    status = lzpt_pack(plain, sizeof plain, LZPT_LEVEL_DEFAULT, packed, bound, &size);
    ok = status == LZPT_STATUS_OK && lzpt_restore_memory(packed, size, count_blocks, &c) == LZPT_STATUS_OK &&
         c.blocks == 2 && c.zero;
    free(packed);
    return !ok ? 3 : same_block_through_a_packer(plain) ? 0 : 4;
}
