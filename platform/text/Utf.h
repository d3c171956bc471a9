#pragma once
// UTF-8 (the program's text) and UTF-16 (what controllers and UTF-16 counts
// need). Malformed input never stops a conversion: each bad sequence or
// unpaired surrogate becomes U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// The text with every malformed UTF-8 sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view text);
// The longest prefix of text of at most maxBytes bytes that does not end
// inside a UTF-8 sequence.
std::string Utf8Prefix(std::string_view text, size_t maxBytes);
