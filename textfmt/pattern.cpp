#include "textfmt/pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <new>
#include <stdexcept>
#include <string>
#include <tuple>

namespace vorlimb {
namespace {

// Far above what any line of a sane length needs, low enough that a
// pathological line that makes a pattern backtrack ends in milliseconds.
constexpr uint32_t kMatchLimit = 10'000'000;

// The match block of one Find. It is made per call, not kept per thread:
// with mingw-w64 a thread_local destructor can run after the thread's
// emulated storage has been freed, which crashes the thread at its end.
class MatchData {
public:
    MatchData() : data_(pcre2_match_data_create(Pattern::kMaxGroups + 1, nullptr)) {
        if (data_ == nullptr) throw std::bad_alloc();
    }
    ~MatchData() { pcre2_match_data_free(data_); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    pcre2_match_data* get() const { return data_; }

private:
    pcre2_match_data* data_;
};

}  // namespace

Pattern::Pattern(std::string_view source, Options options) {
    uint32_t flags = 0;
    if (options.ignoreCase) flags |= PCRE2_CASELESS;
    if (options.singleLine) flags |= PCRE2_DOTALL;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), flags, &error, &errorOffset, nullptr);
    if (code == nullptr) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw std::logic_error("bad pattern " + std::string(source) + ": " + reinterpret_cast<char*>(message));
    }
    uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    if (groups > kMaxGroups) {
        pcre2_code_free(code);
        throw std::logic_error("too many groups in pattern " + std::string(source));
    }
    // Without a JIT (unsupported machine) the interpreter runs the same code.
    std::ignore = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    if (context == nullptr) {
        pcre2_code_free(code);
        throw std::bad_alloc();
    }
    pcre2_set_match_limit(context, kMatchLimit);
    code_ = code;
    context_ = context;
}

Pattern::~Pattern() {
    pcre2_match_context_free(static_cast<pcre2_match_context*>(context_));
    pcre2_code_free(static_cast<pcre2_code*>(code_));
}

bool Pattern::Find(std::string_view subject, size_t offset, Match& match) const {
    if (offset > subject.size()) return false;
    MatchData data;
    // A null pointer with length 0 is fine for PCRE2 only from 10.43 on.
    static constexpr char kEmpty[] = "";
    PCRE2_SPTR text = reinterpret_cast<PCRE2_SPTR>(subject.data() != nullptr ? subject.data() : kEmpty);
    int rc = pcre2_match(static_cast<const pcre2_code*>(code_), text, subject.size(), offset, 0, data.get(),
                         static_cast<pcre2_match_context*>(context_));
    if (rc <= 0) return false;  // no match, or the work limit reached
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    for (int i = 0; i <= kMaxGroups; ++i) {
        PCRE2_SIZE from = ovector[2 * i];
        PCRE2_SIZE to = ovector[2 * i + 1];
        match.group[static_cast<size_t>(i)] =
            i < rc && from != PCRE2_UNSET ? subject.substr(from, to - from) : std::string_view{};
    }
    match.begin = ovector[0];
    match.end = ovector[1];
    return true;
}

}  // namespace vorlimb
