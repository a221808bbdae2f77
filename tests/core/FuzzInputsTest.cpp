/*
 * Feeds the fuzz targets' entry functions, inside an ordinary gtest run, every file stored under
 * FUZZ_DIR in one directory per kind and target.
 */
#include "fuzz/FuzzEntries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using Entry = void (*)(const std::uint8_t*, std::size_t);

// Replays the fuzzers' seed inputs and every input that once made a fuzzer fail.
TEST(FuzzInputs, KeptInputsPass)
{
    const std::pair<const char*, Entry> targets[] = {
        {"profile_reader", &fuzz_entries::profileReader},
        {"body_encoder", &fuzz_entries::bodyEncoder},
        {"reply_decoder", &fuzz_entries::replyDecoder},
    };
    int replayed = 0;
    for (const auto& [target, entry] : targets)
        for (const char* kind : {"corpus", "crashes"})
            for (const auto& input :
                 std::filesystem::directory_iterator(std::filesystem::path(FUZZ_DIR) / kind / target)) {
                // Names starting with a dot are hidden files, not inputs, so they are skipped.
                if (input.path().filename().string().starts_with('.'))
                    continue;
                std::ifstream in(input.path(), std::ios::binary);
                // Binary mode reads the file's bytes unchanged, CR LF included, exactly as the
                // fuzzer saw them.
                const std::string bytes(std::istreambuf_iterator<char>(in), {});
                EXPECT_NO_THROW(entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
                    << input.path();
                ++replayed;
            }
    // At least one input must have run, so empty directories cannot make the test pass without
    // checking anything.
    EXPECT_GT(replayed, 0);
}

} // namespace
