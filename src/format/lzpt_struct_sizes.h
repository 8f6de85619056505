// The public structs a caller hands over with a `size` field
// (lzpt_restore_options, lzpt_restore_result, lzpt_output,
// lzpt_writer_options, lzpt_push_info, lzpt_push_options): the size each published version of a struct has,
// and the one copy that takes a caller's struct at one of those sizes only.
// Any other size (between two versions, inside a field, past this one) is no
// struct a program was built with: it is refused, never copied in part. A
// version that adds fields appends its sizeof to the struct's table.
#ifndef LZPT_STRUCT_SIZES_H
#define LZPT_STRUCT_SIZES_H

#include "lzpt.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace lzpt {

// `sizes`: sizeof the struct in every version of lzpt.h that has it, oldest
// first.
template <typename T>
struct struct_sizes;

// The structs as 1.3 laid them out, for their sizes on this platform.
struct restore_options_1_3 {
    std::size_t size;
    unsigned threads;
    lzpt_trailer_use trailer;
    std::uint64_t offset;
    int salvage;
    void (*progress)(void* context, std::uint32_t block, std::uint64_t done, const lzpt_failure* failure);
    void* progress_context;
};
struct restore_options_1_4 {
    restore_options_1_3 fields_1_3;
    void (*found)(void* context, std::uint32_t block, std::uint64_t offset, std::uint32_t compressed_size, int checked);
};
struct lzpt_output_1_3 {
    std::size_t size;
    void* context;
    int (*write)(void* context, const std::uint8_t* data, std::size_t size);
    int (*write_at)(void* context, std::uint64_t offset, const std::uint8_t* data, std::size_t size);
    int (*resize)(void* context, std::uint64_t size);
};
struct restore_result_1_3 {
    std::size_t size;
    lzpt_failure failure;
    std::uint64_t restored;
    std::uint32_t damaged_blocks;
};

template <>
struct struct_sizes<lzpt_restore_options> {
    static constexpr std::size_t sizes[] = {sizeof(restore_options_1_3),    // 1.3
                                            sizeof(restore_options_1_4),    // 1.4: found
                                            sizeof(lzpt_restore_options)};  // 1.5: window_offset, window_length,
                                                                            // progress_packed
};

template <>
struct struct_sizes<lzpt_restore_result> {
    static constexpr std::size_t sizes[] = {sizeof(restore_result_1_3),    // 1.3
                                            sizeof(lzpt_restore_result)};  // 1.4: found_blocks, size_held
};

template <>
struct struct_sizes<lzpt_output> {
    static constexpr std::size_t sizes[] = {sizeof(lzpt_output_1_3),  // 1.3, 1.4
                                            sizeof(lzpt_output)};     // 1.5: write_counted
};

template <>
struct struct_sizes<lzpt_writer_options> {
    static constexpr std::size_t sizes[] = {sizeof(lzpt_writer_options)};  // 1.3
};

template <>
struct struct_sizes<lzpt_push_info> {
    static constexpr std::size_t sizes[] = {sizeof(lzpt_push_info)};  // 1.4
};

struct push_options_1_6 {
    std::size_t size;
    unsigned threads;
};

template <>
struct struct_sizes<lzpt_push_options> {
    static constexpr std::size_t sizes[] = {sizeof(push_options_1_6),    // 1.6
                                            sizeof(lzpt_push_options)};  // 1.7: output
};

// Whether `size` is a published version's size of T.
template <typename T>
constexpr bool struct_size_known(std::size_t size) {
    // std::find, not std::ranges::find: the shared library would export the
    // latter's function object.
    constexpr const std::size_t* first = std::begin(struct_sizes<T>::sizes);
    constexpr const std::size_t* last = std::end(struct_sizes<T>::sizes);
    static_assert(*std::max_element(first, last) == sizeof(T), "the newest version is this one");
    return std::find(first, last, size) != last;
}

// Copies the first `size` bytes of the struct at `from` over `*to`, when
// `size` is a published version's size of T: the fields an older version
// lacks keep what `*to` held, and so does `to->size`. False, nothing copied,
// for any other size. Either way round: a caller's struct of `size` bytes
// over this version's defaults, or this version's result into a caller's
// struct of `size` bytes.
template <typename T>
bool struct_copy(T* to, const T* from, std::size_t size) {
    if (!struct_size_known<T>(size)) {
        return false;
    }
    const std::size_t kept = to->size;
    std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), size);
    to->size = kept;
    return true;
}

}  // namespace lzpt

#endif
