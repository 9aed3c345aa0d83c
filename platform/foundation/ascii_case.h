// Names compared and folded without regard to case, as Windows compares
// registry names, device ids, window classes and captions: letter by letter
// through tolower, every other byte as it is.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace orv {

inline char lowerLetter(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lowerLetter(x) == lowerLetter(y); });
}

// Whether a comes before b, ignoring case (the order of strcasecmp).
inline bool lessIgnoringCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(lowerLetter(x)) <
                   static_cast<unsigned char>(lowerLetter(y));
        });
}

inline std::string lowercase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerLetter);
    return out;
}

} // namespace orv
