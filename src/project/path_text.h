#pragma once
// File names as the user reads them. A name is the bytes the file system
// holds; most are UTF-8, but an old stick may hold Latin-1 names, which
// cannot be shown as they are. No toolkit here.

#include <string>

// `bytes` as UTF-8 text to show: every valid UTF-8 sequence as it is, every
// other byte as the Latin-1 character of that value ("Farbfolge_\xFC" reads
// "Farbfolge_ü"). Only for showing: the bytes themselves name the file.
std::string ReadablePath(const std::string& bytes);
