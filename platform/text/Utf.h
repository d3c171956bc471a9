#pragma once
// UTF-8 (the program's text) and UTF-16 (what controllers and UTF-16 counts
// need). Malformed input never stops a conversion: each bad sequence or
// unpaired surrogate becomes U+FFFD.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// The UTF-16 little-endian bytes of the units (no terminator), as device
// strings travel.
std::vector<uint8_t> Utf16LeBytes(std::u16string_view units);
// The text with every malformed UTF-8 sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view text);
// The longest prefix of text of at most maxBytes bytes that does not end
// inside a UTF-8 sequence.
std::string Utf8Prefix(std::string_view text, size_t maxBytes);
