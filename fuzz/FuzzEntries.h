#pragma once

#include <cstddef>
#include <cstdint>

// What each fuzzer does with one input. The same functions replay the kept inputs in the test suite.
// Each throws std::logic_error when the code under test breaks one of its promises.
namespace fuzz_entries {

// Input: section, '\n', key, '\n', then the file's bytes. Looks the key up in a file of those bytes.
void profileReader(const std::uint8_t* data, std::size_t size);

// Input: UTF-16LE code units, lone surrogates included. Form-encodes them.
void bodyEncoder(const std::uint8_t* data, std::size_t size);

// Input: charset label, '\n', then the reply body. Decodes the body by that label.
void replyDecoder(const std::uint8_t* data, std::size_t size);

} // namespace fuzz_entries
