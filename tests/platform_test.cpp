// Only a regular file is removed after a failing run; the null device, which
// takes an output on every system, must never count as one.
#include "file_identity.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace lzpt_test;

namespace {

#ifdef _WIN32
const char* const NULL_DEVICE = "NUL";
#else
const char* const NULL_DEVICE = "/dev/null";
#endif

TEST(IsRegularFile, TellsAFileFromTheNullDevice) {
    std::FILE* device = std::fopen(NULL_DEVICE, "wb");
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(is_regular_file(device));
    std::fclose(device);

    const ScratchDir dir;
    std::FILE* file = std::fopen(utf8(dir / "out.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(is_regular_file(file));
    std::fclose(file);
}

}  // namespace
