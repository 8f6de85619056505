#include "mapped_file.h"

namespace lzpt {

bool map_file(std::FILE* /*stream*/, std::uint64_t /*size*/, MappedFile& /*map*/) { return false; }

void unmap_file(MappedFile& map) { map = MappedFile{}; }

}  // namespace lzpt
