/*
 * libFuzzer's entry point, passing each input to profileReader.
 */
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_entries::profileReader(data, size);
    return 0;
}
