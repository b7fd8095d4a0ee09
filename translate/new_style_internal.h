// What the new style's writer shares with its reader: the texts it writes
// and the decimal form of a class number, so that the two cannot part.

#ifndef QUELT_TRANSLATE_NEW_STYLE_INTERNAL_H_
#define QUELT_TRANSLATE_NEW_STYLE_INTERNAL_H_

#include <cstddef>
#include <cstdint>

inline constexpr char kHeader[] =
    "##############################################################################\n"
    "#                                                                            #\n"
    "#                          This file converted with quelt                    #\n"
    "#                                                                            #\n"
    "##############################################################################\n"
    "\n";

// A transaction block: kBlockStart, the class number, kRequest, kSsl and
// kKeepAlive where set, kUrlStart, the URL, kUrlEnd.
inline constexpr char kBlockStart[] =
    "NEW TRANSACTION\n"
    "    classId = ";
inline constexpr char kRequest[] =
    "\n"
    "    NEW REQUEST HTTP\n"
    "        Verb = \"GET\"\n";
inline constexpr char kSsl[] = "        SSL = TRUE\n";
inline constexpr char kKeepAlive[] = "        KeepAlive = TRUE\n";
inline constexpr char kUrlStart[] = "        URL = \"";
inline constexpr char kUrlEnd[] = "\"\n";

// "-2147483648" is the longest class number.
const size_t kMaxClassIdLength = 11;

// `value` in decimal into `to` (kMaxClassIdLength bytes, no NUL); answers
// the length.
size_t FormatInt32(char* to, int32_t value);

#endif  // QUELT_TRANSLATE_NEW_STYLE_INTERNAL_H_
