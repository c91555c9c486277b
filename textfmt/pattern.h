#pragma once
// A regular expression compiled once with PCRE2 (and its JIT where the
// machine has one) and then matched from any number of threads.
#include <array>
#include <cstddef>
#include <string_view>

namespace vorlimb {

class Pattern {
public:
    /// Most capture groups a pattern may have.
    static constexpr int kMaxGroups = 2;

    struct Options {
        bool ignoreCase = false;
        bool singleLine = false;  ///< '.' matches line ends too
    };

    /// One match: group 0 is the whole match; a group that did not take
    /// part is empty.
    struct Match {
        std::array<std::string_view, kMaxGroups + 1> group;
        size_t begin = 0;  ///< offset of the match in the subject
        size_t end = 0;    ///< offset just past it
    };

    /// Compiles `source`; throws std::logic_error if it is not a valid
    /// pattern or has more than kMaxGroups groups.
    Pattern(std::string_view source, Options options);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    /// Finds the first match at or after `offset`. Text before `offset` is
    /// still seen by look-behinds. A search that runs past the work limit
    /// counts as no match, so that no line can hold the caller for long.
    bool Find(std::string_view subject, size_t offset, Match& match) const;

private:
    void* code_ = nullptr;     // pcre2_code_8
    void* context_ = nullptr;  // pcre2_match_context_8 with the work limit
};

}  // namespace vorlimb
