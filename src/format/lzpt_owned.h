// Owning pointers: each of the library's objects released by its own free
// function when the pointer goes, and buffers of std::malloc by std::free.
// The objects of the public header and the internal ones alike; each free
// function is declared where its object is, and here again for the deleter.
#ifndef LZPT_OWNED_H
#define LZPT_OWNED_H

#include "lzpt.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace lzpt {

// Releases with `Free`, which takes a null pointer too.
template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};

template <typename T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

// A buffer of std::malloc.
struct FreeMalloced {
    void operator()(void* p) const { std::free(p); }
};
using FreeBuffer = std::unique_ptr<std::uint8_t[], FreeMalloced>;

// The public header's objects, released by the internal functions that
// lzpt.h's free functions call: the source (src/engine/source.h), the reader
// (src/engine/reader.h), the packer and the writer (src/pack/lzpt_pack.h).
void source_free(lzpt_source* source);
void reader_close(lzpt_reader* reader);
void packer_free(lzpt_packer* packer);
void writer_free(lzpt_writer* writer);
using SourcePtr = Owned<lzpt_source, source_free>;
using ReaderPtr = Owned<lzpt_reader, reader_close>;
using PackerPtr = Owned<lzpt_packer, packer_free>;
using WriterPtr = Owned<lzpt_writer, writer_free>;

// The internal ones: the trailer's checksum (src/format/lzpt_trailer.h), the
// ordered pool (src/parallel/ordered_pool.h), the container assembler
// (src/pack/lzpt_pack_container.h).
struct Hasher;
void hasher_free(Hasher* h);
using HasherPtr = Owned<Hasher, hasher_free>;

struct OrderedPool;
void ordered_pool_free(OrderedPool* pool);
using OrderedPoolPtr = Owned<OrderedPool, ordered_pool_free>;

struct ContainerAssembler;
void assembler_free(ContainerAssembler* a);
using AssemblerPtr = Owned<ContainerAssembler, assembler_free>;

}  // namespace lzpt

#endif
