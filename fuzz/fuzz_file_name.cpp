// The file-name parser on arbitrary bytes: it must not crash, must agree
// with the two patterns run by PCRE2, and whatever time it gives must fall
// within the years 1 to 9999 and make a valid key and output name.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "catalogue/name_schemes.h"
#include "catalogue/recording_time.h"

namespace {

pcre2_code* Compile(const char* pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                     PCRE2_CASELESS | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
    if (code == nullptr) std::abort();
    return code;
}

std::optional<std::string_view> Group1(pcre2_code* code, std::string_view name) {
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
    std::optional<std::string_view> group;
    if (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0, match, nullptr) >= 0) {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
        group = name.substr(ovector[2], ovector[3] - ovector[2]);
    }
    pcre2_match_data_free(match);
    return group;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static pcre2_code* const seconds = Compile("^\\d+M\\d+S_(\\d+)$");
    static pcre2_code* const stamp = Compile("^(\\d{14})_\\d{14}$");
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
