// The file-name parser on arbitrary bytes: it must not crash, must agree
// with the two patterns run by PCRE2, and whatever time it gives must fall
// within the years 1 to 9999 and make a valid key and output name.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "catalogue/name_schemes.h"
#include "catalogue/recording_time.h"
#include "textfmt/pattern.h"

namespace {

std::optional<std::string_view> Group1(const vorlimb::Pattern& pattern, std::string_view name) {
    vorlimb::Pattern::Match match;
    if (!pattern.Find(name, 0, match)) return std::nullopt;
    return match.group[1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // "\z" rather than "$", which also matches before a final line end.
    static const vorlimb::Pattern seconds("^\\d+M\\d+S_(\\d+)\\z", {.ignoreCase = true});
    static const vorlimb::Pattern stamp("^(\\d{14})_\\d{14}\\z", {.ignoreCase = true});
    const std::string_view name(reinterpret_cast<const char*>(data), size);

    if (vorlimb::MatchSecondsScheme(name) != Group1(seconds, name)) std::abort();
    if (vorlimb::MatchStampScheme(name) != Group1(stamp, name)) std::abort();

    if (auto time = vorlimb::ParseDateTimeFromFileName(name)) {
        for (bool byMonth : {false, true}) {
            const vorlimb::GroupKey key = vorlimb::ToGroupKey(*time, byMonth);
            const int year = key >> 9, month = (key >> 5) & 15, day = key & 31;
            if (year < 1 || year > 9999 || month < 1 || month > 12 || (byMonth ? day != 0 : day < 1)) std::abort();
            if (vorlimb::GetTargetPathName(key, "yyyy-MM/dd", "mkv").size() < 14) std::abort();
        }
    }
    return 0;
}
