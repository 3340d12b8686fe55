// Reading the module's settings listing: each setting is a command line ("SET BT NAME <name>"),
// found by its start, its value being the word that follows. Pure functions on the bytes
// received so far, so that they can be run on every poll and fuzzed alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orv::bluetooth {

enum class WordRead {
  kMissing,     // the setting's line is not there (yet)
  kIncomplete,  // it is there, but its word has not ended yet: more may still come
  kMalformed,   // its value is not of its form, or longer than its field
  kFound,
};

// Finds the first `prefix` within the first `length` bytes of `text` and reads the word right
// after it: the bytes up to the first blank, control character or NUL. The word counts only
// once that delimiter has arrived. At most `capacity` - 1 bytes (else kMalformed); copied with a
// terminating NUL into `out`, its length stored in `*word_length`. Nothing is stored unless
// kFound.
WordRead read_word_after(const char* text, std::size_t length, std::string_view prefix, char* out,
                         std::size_t capacity, std::size_t* word_length);

// As read_word_after, for a device address: six hexadecimal numbers of one or two digits
// separated by colons ("00:07:80:4b:2c:19"), stored first number first.
WordRead read_address_after(const char* text, std::size_t length, std::string_view prefix,
                            std::uint8_t address[6]);

}  // namespace orv::bluetooth
