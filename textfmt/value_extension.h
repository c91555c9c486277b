#pragma once
// Operations on numbers: a byte count as a size text with a unit.
#include <string>

namespace Pelnor::Extension {

class SkarvoValueExtension {
public:
    /// A byte count as text such as "921 字节", "3.8 MB" or "2000.0 TB": the
    /// size is divided by 1024 while it is above 921.6 and a larger unit is
    /// left; a size still in bytes is shown whole, any other with exactly
    /// `decimals` decimals (no point for 0). Throws std::invalid_argument
    /// when `decimals` is negative.
    static std::string ToSizeDescription(double size, int decimals);

    /// `value` rounded at `decimals` decimals the way the size texts are:
    /// first to 15 significant digits, then halves away from zero. At least
    /// one integer digit, no grouping, '.' as point, '-' before a value that
    /// does not round to zero.
    static std::string FormatFixed(double value, int decimals);
};

}  // namespace Pelnor::Extension
