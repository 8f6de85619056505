// The containers of one input, one after the other (several when containers
// were joined): each opened at its own first byte by the library's reader,
// its end found, and what follows it looked at. The one walk that restoring,
// testing and listing go through.
#ifndef LZPT_CLI_CONTAINERS_H
#define LZPT_CLI_CONTAINERS_H

#include "input_source.h"
#include "lzpt.h"

#include <cstdint>
#include <functional>

namespace lzpt {

struct Container {
    std::uint64_t base = 0;  // its first byte in the input
    ReaderPtr reader;
    lzpt_reader_info info{};
    bool refused = false;  // opening it failed on what the file holds, not on reading it
    bool damaged = false;  // salvaged: its header, trailer or footer is damaged or missing (reported)
    // A salvage without a usable trailer: how it is named once the restore
    // tells whether the damaged trailer's size still held.
    const char* whole_blocks = nullptr;
};

// Opens the container that starts at `base`: its header, then its trailer
// (the magic before anything else), then the footer. Without `listing`
// anything that keeps the restore from being exact is reported and fails;
// with it, a damaged or missing trailer shows in the listing instead. With
// `salvage` it is reported and the blocks are still restored: checked
// against an intact trailer whose footer is damaged, as whole blocks without
// one.
bool open_container(InputSource& s, std::uint64_t base, bool listing, bool salvage, Container& c);

// Whether block `f.block` of `c`, which failed with `f`, claims 2 GiB or
// more (asked only where the failure is worded as malformed data).
bool claims_too_much(const Container& c, const lzpt_failure& f);

// What a walk does with each container; a step that returns false ends the
// walk (it has reported why). Any step may be left empty.
struct ContainerSteps {
    // Once the container is open, before its end is looked for.
    std::function<bool(Container&)> opened;
    // Once its end is known.
    std::function<bool(const Container&)> ended;
    // Once it is known whether another container follows.
    std::function<bool(const Container&, bool more)> placed;
};

struct WalkEnd {
    bool ok = false;         // every container walked, and nothing follows the last
    bool opened = true;      // false: the container at `base` did not open
    bool refused = false;    // that one was refused for what the input holds (reported)
    std::uint64_t base = 0;  // where the last container looked at starts
    unsigned count = 0;      // containers opened
};

// Walks the containers of the input from byte 0, as `listing` (-l) or a
// restore (-d, -t, with `salvage` or not) wants them. A restore reads where
// another writer's container ends (its TOC) for every container, and then
// looks at what follows; a listing reads it only from a stream, which may go
// on, and takes a container whose end stays unknown as the last.
WalkEnd walk_containers(InputSource& s, bool listing, bool salvage, const ContainerSteps& steps);

}  // namespace lzpt

#endif
