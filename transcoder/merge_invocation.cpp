#include "transcoder/merge_invocation.h"

namespace vorlimb {

bool MergeInvocation::CombineAsync(const std::vector<std::string>&, const std::string&, bool) { return false; }

bool MergeInvocation::TestPermission(const std::string&) { return false; }

}  // namespace vorlimb
