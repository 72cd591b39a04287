#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Decodes one UTF-8 sequence at s[i]. Returns the code point and advances i;
// an invalid or truncated sequence yields kInvalidRune and advances by one byte.
inline constexpr char32_t kInvalidRune = 0xFFFD;
char32_t decodeRune(std::string_view s, std::size_t& i, bool* valid = nullptr);
void appendUtf8(std::string& out, char32_t r);
std::size_t runeCount(std::string_view s);

// The text in double quotes with special characters escaped, as %q prints it.
std::string quote(std::string_view s);

// The text with control characters made inert for a terminal: every C0
// control but the line break, DEL and the C1 controls are written as \xNN
// (\u0080-\u009f for C1), so that text from the network cannot move the
// cursor, retitle the window or clear the screen.
std::string inert(std::string_view s);

// A duration in the short form: "1m30s", "1.5s", "250ms", "0s", "2h0m0s".
std::string formatDuration(std::chrono::nanoseconds d);

// Leading and trailing white space removed (ASCII and Unicode spaces).
std::string_view trimSpace(std::string_view s);
// ASCII letters only: other bytes stay as they are and compare exactly.
std::string toLower(std::string_view s);
bool equalFold(std::string_view a, std::string_view b);
// Every letter in its upper or lower case, code point by code point, by the C
// library's Unicode tables ("Éclair" and "ÉCLAIR" alike); bytes that are not
// valid UTF-8 stay as they are.
std::string unicodeUpper(std::string_view s);
std::string unicodeLower(std::string_view s);

}  // namespace base
