/*
 * Writes and reads the text that lists the recordings a joined file holds. RecordName makes a file
 * name fit for one line, RecordText and ParseRecord turn entries into lines and back, and
 * StampedRecord puts a length line in front, which RecordOfLength checks and strips. Writer and
 * reader share the field order and kLengthField, so a change on one side needs the same change on
 * the other.
 */
#include "media/day_record.h"

#include <charconv>
#include <cmath>

namespace vorlimb::media {

namespace {

// The length of the UTF-8 sequence at `at`, 0 when none starts there.
size_t Utf8Length(std::string_view text, size_t at) {
    auto c = static_cast<unsigned char>(text[at]);
    size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII. A sequence cut off by the end of the
    // text is refused here, before the loop would read past it.
    if (length == 0 || (length == 2 && c < 0xC2) || text.size() - at < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

constexpr std::string_view kLengthField = "length ";
// Both containers state a length to the millisecond; a cut anywhere
// changes it by more.
constexpr double kLengthTolerance = 0.0015;

// Takes the text up to the next space off the front of `line`, so calls must follow the field
// order. Without a space the whole rest is the field and `line` becomes empty.
std::string_view NextField(std::string_view& line) {
    size_t space = line.find(' ');
    std::string_view field = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    return field;
}

}  // namespace

std::string RecordName(std::string_view fileName) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(fileName.size());
    for (size_t at = 0; at < fileName.size();) {
        auto c = static_cast<unsigned char>(fileName[at]);
        size_t length = Utf8Length(fileName, at);
        // Escaping "%" as well keeps the result unambiguous: "%41" becomes "%2541". An escape
        // passes one byte only, so a valid sequence right behind a bad byte is still found.
        if (length == 0 || c < 0x20 || c == 0x7F || c == '%') {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
            ++at;
        } else {
            out.append(fileName.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string RecordText(const std::vector<RecordEntry>& entries) {
    std::string text;
    for (const RecordEntry& entry : entries) {
        if (!text.empty()) text += '\n';
        text += entry.start + ' ' + std::to_string(entry.size) + ' ' + entry.fingerprint + ' ' + entry.name;
    }
    return text;
}

std::vector<RecordEntry> ParseRecord(std::string_view text) {
    std::vector<RecordEntry> entries;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view date = NextField(line);
        std::string_view time = NextField(line);
        std::string_view size = NextField(line);
        std::string_view fingerprint = NextField(line);
        RecordEntry entry;
        auto [end_, error] = std::from_chars(size.data(), size.data() + size.size(), entry.size);
        // What NextField left in `line` is the name, spaces included. The number must fill its
        // field: "12x" is refused although from_chars reads 12 from it.
        if (date.size() != 10 || time.size() != 8 || error != std::errc() || end_ != size.data() + size.size() ||
            fingerprint.empty() || line.empty())
            continue;
        entry.start = std::string(date) + ' ' + std::string(time);
        entry.fingerprint = fingerprint;
        entry.name = line;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string StampedRecord(std::string_view record, double seconds) {
    // Not printf: its decimal mark follows the locale, from_chars' does not.
    char length[64];
    const auto written = std::to_chars(length, length + sizeof length, seconds, std::chars_format::fixed, 6);
    std::string text = std::string(kLengthField) + std::string(length, written.ptr);
    if (!record.empty()) text += '\n';
    text += record;
    return text;
}

std::optional<std::string_view> RecordOfLength(std::string_view stamped, std::optional<double> seconds) {
    if (!seconds || !stamped.starts_with(kLengthField)) return std::nullopt;
    const size_t end = stamped.find('\n');
    std::string_view field =
        stamped.substr(kLengthField.size(), end == std::string_view::npos ? end : end - kLengthField.size());
    if (!field.empty() && field.back() == '\r') field.remove_suffix(1);
    double written = 0;
    auto [at, error] = std::from_chars(field.data(), field.data() + field.size(), written);
    // from_chars also accepts "nan", and a comparison with NaN is false, so the tolerance test
    // alone would let it pass. A written 12.500000 matches 12.501 but not 12.502.
    if (error != std::errc() || at != field.data() + field.size() || !std::isfinite(written) ||
        std::fabs(written - *seconds) > kLengthTolerance)
        return std::nullopt;
    // An empty view means the length matched and no entries follow, which is not the same as none.
    // The view points into `stamped`.
    return end == std::string_view::npos ? std::string_view() : stamped.substr(end + 1);
}

}  // namespace vorlimb::media
