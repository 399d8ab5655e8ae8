// printf-style formatting into a std::string (the system's own texts use "%d 개" and the like).
#pragma once
#include <string>

std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
