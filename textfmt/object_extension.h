#pragma once
// Operations on sequences of objects.
#include <charconv>
#include <concepts>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace Pelnor::Extension {

class SkarvoObjectExtension {
public:
    /// The texts of the present elements of `items`, with `separator` between
    /// them. Absent elements (an empty optional, a null pointer) are skipped.
    /// Elements are texts, integers, or optionals or pointers of those.
    template <std::ranges::input_range Range>
    static std::string JoinAsString(const Range& items, std::string_view separator) {
        std::string result;
        bool first = true;
        for (const auto& item : items) {
            if (!IsPresent(item)) continue;
            if (!first) result += separator;
            first = false;
            AppendText(result, item);
        }
        return result;
    }

private:
    template <typename T>
    static bool IsPresent(const T& item) {
        if constexpr (std::is_pointer_v<T>) {
            return item != nullptr;
        } else if constexpr (requires { item.has_value(); }) {
            return item.has_value();
        } else {
            return true;
        }
    }

    template <typename T>
    static void AppendText(std::string& out, const T& item) {
        if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            out += std::string_view(item);
        } else if constexpr (std::is_pointer_v<T>) {
            AppendText(out, *item);
        } else if constexpr (requires {
                                 item.has_value();
                                 *item;
                             }) {
            AppendText(out, *item);
        } else {
            static_assert(std::integral<T>, "JoinAsString takes texts and integers");
            char digits[24];
            auto [end, ec] = std::to_chars(digits, digits + sizeof digits, item);
            std::ignore = ec;  // 24 characters hold any 64-bit integer
            out.append(digits, end);
        }
    }
};

}  // namespace Pelnor::Extension
