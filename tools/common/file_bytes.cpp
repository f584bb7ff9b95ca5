/*
 * Copies whole files through binary streams, so no newline is translated; a failed open or write
 * raises no error.
 */
#include "common/file_bytes.h"

#include <fstream>
#include <sstream>

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}
