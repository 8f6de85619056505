// Runs a fuzz target's LLVMFuzzerTestOneInput over every file in the
// directories (or files) named on the command line, so the corpora replay as
// ordinary tests in builds without libFuzzer, sanitizers or not.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (fs::is_directory(argv[i], ec)) {
            for (const auto& entry : fs::directory_iterator(argv[i])) {
                if (entry.is_regular_file()) {
                    inputs.push_back(entry.path());
                }
            }
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR_OR_FILE...; no inputs found\n", argc > 0 ? argv[0] : "replay");
        return 1;
    }
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
            return 1;
        }
        const auto size = static_cast<std::size_t>(in.tellg());
        // Exactly the input's size on the heap, as libFuzzer hands it over, so
        // a sanitizer sees any read past its end.
        const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[size]);
        in.seekg(0);
        in.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(size));
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
            return 1;
        }
        std::fprintf(stderr, "replaying %s\n", path.string().c_str());
        LLVMFuzzerTestOneInput(data.get(), size);
    }
    std::fprintf(stderr, "replayed %llu inputs\n", static_cast<unsigned long long>(inputs.size()));
    return 0;
}
