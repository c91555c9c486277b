#include "textfmt/value_extension.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "textfmt/string_table.h"

namespace Pelnor::Extension {
namespace {

// Set up once, on first use, from whichever thread gets there first.
struct SizeUnits {
    std::array<std::string, 5> names;
    double threshold = 0;
    double step = 0;
};

const SizeUnits& Units() {
    static const SizeUnits units{
        {std::string(SR::Size_Bytes()), std::string(SR::Size_KB()), std::string(SR::Size_MB()),
         std::string(SR::Size_GB()), std::string(SR::Size_TB())},
        921.6,
        1.0 / 1024,
    };
    return units;
}

constexpr int kSignificantDigits = 15;

}  // namespace

std::string SkarvoValueExtension::FormatFixed(double value, int decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";

    // The decimal digits of the value, correctly rounded to 15 significant
    // digits: "d.dddddddddddddde+XX".
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.*e", kSignificantDigits - 1, std::fabs(value));
    std::string digits;
    const char* p = buffer;
    for (; *p != 'e'; ++p) {
        if (*p != '.') digits += *p;
    }
    const int exponent = std::atoi(p + 1);
    // Number of digits before the point; zero or below for values under 1.
    int integerDigits = value == 0 ? 1 : exponent + 1;

    // Round that decimal text at the last shown place, halves away from zero.
    const long long kept = static_cast<long long>(integerDigits) + decimals;
    if (kept < 0) {
        digits.clear();
    } else if (kept < static_cast<long long>(digits.size())) {
        const bool up = digits[static_cast<size_t>(kept)] >= '5';
        digits.resize(static_cast<size_t>(kept));
        if (up) {
            long long i = kept - 1;
            for (; i >= 0 && digits[static_cast<size_t>(i)] == '9'; --i) digits[static_cast<size_t>(i)] = '0';
            if (i >= 0) {
                ++digits[static_cast<size_t>(i)];
            } else {
                digits.insert(digits.begin(), '1');
                ++integerDigits;
            }
        }
    }
    // Digits now stand for the places from 10^(integerDigits-1) down; lay
    // them out over the integer and fraction places.
    auto digitAt = [&](long long place) {  // place 0 is the first integer digit
        return place >= 0 && place < static_cast<long long>(digits.size()) ? digits[static_cast<size_t>(place)] : '0';
    };
    std::string number;
    for (int place = 0; place < integerDigits; ++place) number += digitAt(place);
    if (number.empty()) number += '0';
    if (decimals > 0) {
        number += '.';
        for (int i = 0; i < decimals; ++i) number += digitAt(static_cast<long long>(integerDigits) + i);
    }
    const bool zero = number.find_first_not_of("0.") == std::string::npos;
    std::string result;
    if (value < 0 && !zero) result += '-';
    result += number;
    return result;
}

std::string SkarvoValueExtension::ToSizeDescription(double size, int decimals) {
    if (decimals < 0) throw std::invalid_argument("decimals must not be negative");
    const SizeUnits& units = Units();
    size_t unit = 0;
    while (unit + 1 < units.names.size() && size > units.threshold) {
        size *= units.step;
        ++unit;
    }
    std::string number = FormatFixed(size, unit == 0 ? 0 : decimals);
    return number + " " + units.names[unit];
}

}  // namespace Pelnor::Extension
