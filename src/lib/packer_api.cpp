// The packer of lzpt.h: a level and its working memory, one block at a time,
// over the block encoder (src/pack).
#include "lzpt.h"
#include "lzpt_pack.h"

using namespace lzpt;

lzpt_packer* lzpt_packer_new(int level) { return packer_new(level); }

void lzpt_packer_free(lzpt_packer* packer) { packer_free(packer); }

lzpt_status lzpt_packer_set_level(lzpt_packer* packer, int level) {
    if (packer == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    return packer_set_level(*packer, level);
}

lzpt_status lzpt_packer_encode_block(lzpt_packer* packer, const std::uint8_t* src, std::uint8_t* dst,
                                     std::size_t dst_capacity, std::size_t* dst_size) {
    if (dst_size != nullptr) {
        *dst_size = 0;
    }
    if (packer == nullptr || src == nullptr || dst == nullptr || dst_size == nullptr) {
        return LZPT_STATUS_BAD_ARGUMENT;
    }
    return packer_encode_block(*packer, src, dst, dst_capacity, dst_size);
}
