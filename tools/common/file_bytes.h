#pragma once
// Whole files as bytes, for the tools and the tests. No toolkit here.

#include <string>

// Empty when the file cannot be read.
std::string ReadFile(const std::string& path);
// Replaces the file's contents (no atomic replacement: for test files only).
void WriteFile(const std::string& path, const std::string& bytes);
