// Reading a whole number as the user types it: decimal digits and nothing
// else, no sign, no blanks, no point. Header only, so that the stand-in
// reads its settings panel's numbers with the very code the programs use.
#pragma once

#include <cstdint>
#include <string>

// Reads the digits of `text` into value. False where text is empty or holds
// anything but digits, or, with tooLarge set, where the number passes
// largest, however many digits it has.
inline bool readDigits(const std::string& text, uint64_t largest, uint64_t& value, bool& tooLarge) {
    tooLarge = false;
    if (text.empty()) return false;
    uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            tooLarge = false;  // "99999999999x" is no number at all
            return false;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Checked before the sum is made, so that no length of digits wraps.
        if (tooLarge || number > largest / 10 || digit > largest - number * 10) {
            tooLarge = true;
            continue;
        }
        number = number * 10 + digit;
    }
    if (tooLarge) return false;
    value = number;
    return true;
}

// Reads a whole number within smallest and largest (both 0 or more); value
// is left as it was where text is anything else.
template <typename Number>
bool readWhole(const std::string& text, Number smallest, Number largest, Number& value) {
    uint64_t number = 0;
    bool tooLarge = false;
    if (!readDigits(text, static_cast<uint64_t>(largest), number, tooLarge)) return false;
    if (number < static_cast<uint64_t>(smallest)) return false;
    value = static_cast<Number>(number);
    return true;
}
