// roundtrip: packs a file into a container in memory with liblzpt, restores
// the container from memory, and checks that the file comes back, followed by
// the zero bytes that fill its last block.
//
//   roundtrip FILE [LEVEL]
#include <lzpt.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: roundtrip FILE [LEVEL]\n";
        return 2;
    }
    const int level = argc == 3 ? std::atoi(argv[2]) : LZPT_LEVEL_DEFAULT;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "roundtrip: cannot open " << argv[1] << '\n';
        return 1;
    }
    // Stream buffer iterators hand over raw characters, so whitespace and line ends stay in the
    // data; an empty file gives an empty vector.
    const std::vector<std::uint8_t> plain{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    // Sized by the bound before packing, and not shrunk afterwards: only the first packed_size
    // bytes are the container, so later calls take packed_size, not packed.size().
    std::vector<std::uint8_t> packed(lzpt_pack_bound(plain.size()));
    std::size_t packed_size = 0;
    lzpt_status status = lzpt_pack(plain.data(), plain.size(), level, packed.data(), packed.size(), &packed_size);
    if (status != LZPT_STATUS_OK) {
        std::cerr << "roundtrip: packing failed: " << lzpt_status_string(status) << '\n';
        return 1;
    }

    std::vector<std::uint8_t> restored;
    // Captures nothing, so that it converts to the library's callback type; the destination vector
    // arrives through user instead, and grows with each piece.
    const lzpt_sink append = [](void* user, const std::uint8_t* data, std::size_t size) {
        auto& out = *static_cast<std::vector<std::uint8_t>*>(user);
        out.insert(out.end(), data, data + size);
        return 0;
    };
    status = lzpt_restore_memory(packed.data(), packed_size, append, &restored);
    if (status != LZPT_STATUS_OK) {
        std::cerr << "roundtrip: restoring failed: " << lzpt_status_string(status) << '\n';
        return 1;
    }

    // The size test must come first: both scans step plain.size() bytes into restored and would
    // run past a shorter one. With 5 bytes packed and 8 restored, the first 5 are compared and the
    // last 3 must be zero; with equal sizes the zero test has nothing to scan and holds.
    const bool same = restored.size() >= plain.size() && std::equal(plain.begin(), plain.end(), restored.begin()) &&
                      std::all_of(restored.begin() + static_cast<std::ptrdiff_t>(plain.size()), restored.end(),
                                  [](std::uint8_t b) { return b == 0; });
    std::cout << argv[1] << ": " << plain.size() << " bytes, packed to " << packed_size << ", restored "
              << (same ? "intact" : "DIFFERENT") << '\n';
    // A mismatch exits with 1 like a failed step; 2 is kept for wrong usage.
    return same ? 0 : 1;
}
