// The public structs with a `size` field, at every size a caller might give:
// only a published version's size is taken (today this version's), any
// other is LZPT_STATUS_BAD_ARGUMENT with nothing read past `size`, nothing
// called, nothing written; none crashes, whatever field the size ends in.
// And the copy every entry point uses, on a struct of two versions.
#include "lzpt.h"
#include "lzpt_struct_sizes.h"
#include "support/container_builder.h"
#include "support/memory_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <vector>

using namespace lzpt;

using namespace lzpt_test;

namespace {

// Sizes tried past the struct's own.
constexpr std::size_t BEYOND = 8;

// A caller's struct of `size` bytes: `value`'s first `size` bytes, then
// bytes that are no field of it (as past an older version's struct).
template <typename T>
class Sized {
public:
    Sized(const T& value, std::size_t size) {
        static_assert(offsetof(T, size) == 0);
        std::memset(bytes_, 0xA5, sizeof bytes_);
        std::memcpy(bytes_, &value, std::min(size, sizeof(T)));
        std::memcpy(bytes_, &size, sizeof size);
    }
    T* get() { return reinterpret_cast<T*>(bytes_); }
    // Whether the bytes after `size` are still those given.
    bool unchanged(const T& value, std::size_t size) const { return Sized(value, size).same(*this); }

private:
    bool same(const Sized& other) const { return std::memcmp(bytes_, other.bytes_, sizeof bytes_) == 0; }
    alignas(T) unsigned char bytes_[sizeof(T) + BEYOND];
};

// One stored block: what every restore here restores.
const Bytes& one_block() {
    static const Bytes c = container({stored_block(block_content(0))});
    return c;
}

struct Progress {
    int calls = 0;
};
void count_progress(void* context, std::uint32_t /*block*/, std::uint64_t /*done*/, const lzpt_failure* /*f*/) {
    ++static_cast<Progress*>(context)->calls;
}

// Options that take two threads and call back: a size that ends inside the
// callback's pointer must not make a pointer of part of it.
lzpt_restore_options calling_options(Progress& progress) {
    lzpt_restore_options o;
    lzpt_restore_options_init(&o);
    o.threads = 2;
    o.progress = count_progress;
    o.progress_context = &progress;
    return o;
}

// What a restore left, checked against its status.
void expect_restored(lzpt_status status, const MemoryOutput& out, const Progress& progress) {
    if (status == LZPT_STATUS_OK) {
        EXPECT_TRUE(out.bytes == block_content(0));
    } else {
        EXPECT_TRUE(out.bytes.empty()) << "written after a refusal";
        EXPECT_EQ(progress.calls, 0) << "called back after a refusal";
    }
}

struct SourceAndReader {
    lzpt_source* source = nullptr;
    lzpt_reader* reader = nullptr;
    SourceAndReader() {
        EXPECT_EQ(lzpt_source_from_memory(one_block().data(), one_block().size(), &source), LZPT_STATUS_OK);
        EXPECT_EQ(lzpt_reader_open(source, nullptr, &reader, nullptr), LZPT_STATUS_OK);
    }
    ~SourceAndReader() {
        lzpt_reader_close(reader);
        lzpt_source_free(source);
    }
    SourceAndReader(const SourceAndReader&) = delete;
    SourceAndReader& operator=(const SourceAndReader&) = delete;
};

lzpt_status restore_options_to_restore(std::size_t size) {
    const SourceAndReader s;
    MemoryOutput out;
    const lzpt_output output = output_to(out, false);
    Progress progress;
    Sized<lzpt_restore_options> options(calling_options(progress), size);
    const lzpt_status status = lzpt_restore(s.source, &output, options.get(), nullptr);
    expect_restored(status, out, progress);
    return status;
}

lzpt_status restore_options_to_reader_restore(std::size_t size) {
    const SourceAndReader s;
    MemoryOutput out;
    const lzpt_output output = output_to(out, false);
    Progress progress;
    Sized<lzpt_restore_options> options(calling_options(progress), size);
    const lzpt_status status = lzpt_reader_restore(s.reader, &output, options.get(), nullptr);
    expect_restored(status, out, progress);
    return status;
}

lzpt_status restore_options_to_reader_open(std::size_t size) {
    const SourceAndReader s;
    Progress progress;
    Sized<lzpt_restore_options> options(calling_options(progress), size);
    lzpt_reader* reader = nullptr;
    lzpt_failure failure{};
    const lzpt_status status = lzpt_reader_open(s.source, options.get(), &reader, &failure);
    EXPECT_EQ(reader != nullptr, status == LZPT_STATUS_OK);
    EXPECT_EQ(failure.status, status);
    lzpt_reader_close(reader);
    return status;
}

// An output at positions, to two threads: each callback's pointer counts.
lzpt_status output_to_restore(std::size_t size) {
    const SourceAndReader s;
    MemoryOutput out;
    Sized<lzpt_output> output(output_to(out, true), size);
    lzpt_restore_options options;
    lzpt_restore_options_init(&options);
    options.threads = 2;
    const lzpt_status status = lzpt_restore(s.source, output.get(), &options, nullptr);
    expect_restored(status, out, Progress{});
    return status;
}

lzpt_status output_to_reader_restore(std::size_t size) {
    const SourceAndReader s;
    MemoryOutput out;
    Sized<lzpt_output> output(output_to(out, true), size);
    const lzpt_status status = lzpt_reader_restore(s.reader, output.get(), nullptr, nullptr);
    expect_restored(status, out, Progress{});
    return status;
}

// A result is filled when its size is taken, and left as it was otherwise.
lzpt_status check_result(lzpt_status status, Sized<lzpt_restore_result>& result, std::size_t size) {
    if (status == LZPT_STATUS_OK) {
        // Read as bytes: a result that was not filled holds no status.
        int failure_status = -1;
        std::memcpy(&failure_status, &result.get()->failure.status, sizeof failure_status);
        EXPECT_EQ(result.get()->size, size);
        EXPECT_EQ(failure_status, LZPT_STATUS_OK);
        EXPECT_EQ(result.get()->restored, LZPT_BLOCK_SIZE);
    } else {
        EXPECT_TRUE(result.unchanged(lzpt_restore_result{}, size)) << "a result of a refused size written";
    }
    return status;
}

lzpt_status result_of_restore(std::size_t size) {
    const SourceAndReader s;
    MemoryOutput out;
    const lzpt_output output = output_to(out, false);
    Sized<lzpt_restore_result> result(lzpt_restore_result{}, size);
    return check_result(lzpt_restore(s.source, &output, nullptr, result.get()), result, size);
}

lzpt_status result_of_reader_restore(std::size_t size) {
    const SourceAndReader s;
    MemoryOutput out;
    const lzpt_output output = output_to(out, false);
    Sized<lzpt_restore_result> result(lzpt_restore_result{}, size);
    return check_result(lzpt_reader_restore(s.reader, &output, nullptr, result.get()), result, size);
}

lzpt_status result_of_restore_buffer(std::size_t size) {
    Bytes dst(LZPT_BLOCK_SIZE);
    std::size_t got = 0;
    Sized<lzpt_restore_result> result(lzpt_restore_result{}, size);
    return check_result(lzpt_restore_buffer(one_block().data(), one_block().size(), dst.data(), dst.size(), &got,
                                            nullptr, result.get()),
                        result, size);
}

lzpt_status restore_options_to_restore_buffer(std::size_t size) {
    Bytes dst(LZPT_BLOCK_SIZE);
    std::size_t got = 0;
    Progress progress;
    Sized<lzpt_restore_options> options(calling_options(progress), size);
    const lzpt_status status = lzpt_restore_buffer(one_block().data(), one_block().size(), dst.data(), dst.size(), &got,
                                                   options.get(), nullptr);
    EXPECT_EQ(got, status == LZPT_STATUS_OK ? LZPT_BLOCK_SIZE : 0U);
    return status;
}

// A writer made, then given a block and finished: its output is called.
lzpt_status write_through(const lzpt_writer_options* options, const MemoryOutput& out) {
    lzpt_writer* writer = nullptr;
    const lzpt_status status = lzpt_writer_new(options, &writer);
    EXPECT_EQ(writer != nullptr, status == LZPT_STATUS_OK);
    if (status == LZPT_STATUS_OK) {
        const Bytes input = block_content(0);
        EXPECT_EQ(lzpt_writer_write(writer, input.data(), input.size()), LZPT_STATUS_OK);
        EXPECT_EQ(lzpt_writer_finish(writer), LZPT_STATUS_OK);
        EXPECT_FALSE(out.bytes.empty());
    } else {
        EXPECT_TRUE(out.bytes.empty());
    }
    lzpt_writer_free(writer);
    return status;
}

lzpt_status writer_options_to_writer(std::size_t size) {
    MemoryOutput out;
    const lzpt_output output = output_to(out, false);
    lzpt_writer_options options;
    lzpt_writer_options_init(&options);
    options.level = 1;
    options.output = &output;
    Sized<lzpt_writer_options> sized(options, size);
    return write_through(sized.get(), out);
}

lzpt_status output_to_writer(std::size_t size) {
    MemoryOutput out;
    Sized<lzpt_output> output(output_to(out, true), size);
    lzpt_writer_options options;
    lzpt_writer_options_init(&options);
    options.level = 1;
    options.output = output.get();
    return write_through(&options, out);
}

// A push decoder made with options of `size` bytes, on two threads.
lzpt_status push_options_to_push_decoder(std::size_t size) {
    lzpt_push_options options;
    lzpt_push_options_init(&options);
    options.threads = 2;
    Sized<lzpt_push_options> sized(options, size);
    lzpt_push_decoder* decoder = nullptr;
    const lzpt_status status = lzpt_push_decoder_new_ex(sized.get(), &decoder);
    EXPECT_EQ(decoder != nullptr, status == LZPT_STATUS_OK);
    lzpt_push_decoder_free(decoder);
    return status;
}

// A push decoder writing to an output of `size` bytes.
lzpt_status output_to_push_decoder(std::size_t size) {
    MemoryOutput out;
    Sized<lzpt_output> output(output_to(out, false), size);
    lzpt_push_options options;
    lzpt_push_options_init(&options);
    options.output = output.get();
    lzpt_push_decoder* decoder = nullptr;
    const lzpt_status status = lzpt_push_decoder_new_ex(&options, &decoder);
    EXPECT_EQ(decoder != nullptr, status == LZPT_STATUS_OK);
    lzpt_push_decoder_free(decoder);
    return status;
}

struct Case {
    const char* name;
    std::span<const std::size_t> published;  // the struct's size in every version, the newest last
    lzpt_status (*call)(std::size_t size);
};

template <typename T>
constexpr std::span<const std::size_t> published() {
    return struct_sizes<T>::sizes;
}
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case CASES[] = {
    {"RestoreOptionsOfRestore", published<lzpt_restore_options>(), restore_options_to_restore},
    {"RestoreOptionsOfReaderRestore", published<lzpt_restore_options>(), restore_options_to_reader_restore},
    {"RestoreOptionsOfReaderOpen", published<lzpt_restore_options>(), restore_options_to_reader_open},
    {"OutputOfRestore", published<lzpt_output>(), output_to_restore},
    {"OutputOfReaderRestore", published<lzpt_output>(), output_to_reader_restore},
    {"ResultOfRestore", published<lzpt_restore_result>(), result_of_restore},
    {"ResultOfReaderRestore", published<lzpt_restore_result>(), result_of_reader_restore},
    {"ResultOfRestoreBuffer", published<lzpt_restore_result>(), result_of_restore_buffer},
    {"RestoreOptionsOfRestoreBuffer", published<lzpt_restore_options>(), restore_options_to_restore_buffer},
    {"WriterOptions", published<lzpt_writer_options>(), writer_options_to_writer},
    {"OutputOfWriter", published<lzpt_output>(), output_to_writer},
    {"PushOptions", published<lzpt_push_options>(), push_options_to_push_decoder},
    {"OutputOfPushDecoder", published<lzpt_output>(), output_to_push_decoder},
};

class StructSize : public testing::TestWithParam<Case> {};

TEST_P(StructSize, OnlyAPublishedSizeIsTaken) {
    const Case& c = GetParam();
    for (std::size_t size = 0; size <= c.published.back() + BEYOND; ++size) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        const bool taken = std::find(c.published.begin(), c.published.end(), size) != c.published.end();
        EXPECT_EQ(c.call(size), taken ? LZPT_STATUS_OK : LZPT_STATUS_BAD_ARGUMENT);
    }
}

INSTANTIATE_TEST_SUITE_P(Structs, StructSize, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// A struct of two versions, the second with a field more.
struct TwoVersions {
    std::size_t size;
    int first;
    int second;  // the second version's
};

}  // namespace

template <>
struct lzpt::struct_sizes<TwoVersions> {
    static constexpr std::size_t sizes[] = {offsetof(TwoVersions, second), sizeof(TwoVersions)};
};

namespace {

// Either version's struct is copied as far as it goes, the later field kept
// from the defaults and `size` from the struct copied over; a size of
// neither copies nothing.
TEST(StructCopy, TakesEachVersionAsFarAsItGoes) {
    const std::size_t older = offsetof(TwoVersions, second);
    struct Copy {
        std::size_t size;
        bool taken;
        int first;
        int second;
    };
    const Copy cases[] = {
        {older, true, 1, 20},       {sizeof(TwoVersions), true, 1, 2},        {0, false, 10, 20},
        {older + 1, false, 10, 20}, {sizeof(TwoVersions) + 1, false, 10, 20},
    };
    for (const Copy& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size);
        TwoVersions defaults{sizeof(TwoVersions), 10, 20};
        const TwoVersions given{c.size, 1, 2};
        EXPECT_EQ(struct_copy(&defaults, &given, given.size), c.taken);
        EXPECT_EQ(defaults.size, sizeof(TwoVersions));
        EXPECT_EQ(defaults.first, c.first);
        EXPECT_EQ(defaults.second, c.second);
    }
}

}  // namespace
