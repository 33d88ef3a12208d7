// Text as the tests compare and print it: UTF-16 to UTF-8 and back, and lists of
// payloads joined for compact comparisons.
#pragma once

#include <string>
#include <vector>

std::string Narrow(const std::wstring& text);
std::wstring Widen(const std::string& text);

// The texts joined with blanks, for compact comparisons: "2|0 2|1".
std::string Joined(const std::vector<std::string>& texts);
