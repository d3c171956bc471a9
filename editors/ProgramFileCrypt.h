#pragma once
// Protected test-program files. A program P is kept in three forms:
//
//   P.bvtp       the program file in the clear
//   P.bvtp.enc   its bytes under single DES in CBC mode with PKCS#7 padding
//   P.bvtp.encp  the .enc bytes unchanged, then a 512-byte password trailer
//
// The trailer is random filler with the password offset o (0..255) at byte
// 456 and password byte i at o + 2i; all 128 big-endian 32-bit words are
// XORed with the mask. Key, IV and mask are the settings ProgramFileKey
// (8 bytes, hex), ProgramFileIV (8 bytes, hex) and TrailerMask (4 bytes,
// hex, most significant first): an installation sets them to the values its
// existing files were written with.
//
// Every output is written whole (temporary file, then rename), so a failed
// operation leaves no partial output. None of them deletes a file.
#include <array>
#include <cstdint>
#include <string>

namespace progfile {

inline constexpr const char* kProgramFileKeySetting = "ProgramFileKey";
inline constexpr const char* kProgramFileIvSetting = "ProgramFileIV";
inline constexpr const char* kTrailerMaskSetting = "TrailerMask";

inline constexpr size_t kTrailerSize = 512;
inline constexpr size_t kTrailerOffsetAt = 456;
inline constexpr size_t kPasswordSize = 8;

using Password = std::array<unsigned char, kPasswordSize>;
using Trailer = std::array<unsigned char, kTrailerSize>;

// Writes name + ".enc" from the plain file name. Errors print a line on the
// console and give false.
bool Encrypt_file(const std::string& name);
// Writes the plain file Dec_fileName(name) from the encrypted file name. A
// wrong key (bad padding) or any other error gives false and writes nothing.
bool Decrypt_file(const std::string& name);
// name is an encrypted file ("...enc"): writes name up to its last ".enc"
// plus "p", the .enc bytes followed by a trailer holding password.
bool Encrypt_PswFile(const std::string& name, const Password& password);
// name is an encrypted-with-password file: writes the encrypted file (name
// without its final "p") and returns the password read from the trailer.
bool Decrypt_PswFile(const std::string& name, Password& password);
// The plain name of a file name of any form; empty when there is none.
std::string Dec_fileName(const std::string& name);

// The trailer arithmetic on its own (tests and the two operations above).
// XORs every big-endian word with mask; applying it twice restores.
void MaskTrailer(Trailer& trailer, uint32_t mask);
// Fills random, puts password at the offset the random byte 456 gives and
// masks the result.
Trailer MakeTrailer(const Password& password, uint32_t mask, const Trailer& random);
Password ReadTrailer(Trailer trailer, uint32_t mask);

}  // namespace progfile
