#pragma once
// The lines a run prints that tell how it went, and what each means for a
// night run unattended: fine, left for a later night, needs a person, or
// failed. A line is known by its fixed start, the text before any path,
// number or detail.
#include <string_view>
#include <vector>

namespace vorlimb {

/// What a line means for a night, from the least to the most pressing.
enum class NightMeaning {
    Fine,          ///< nothing to do
    LeftForLater,  ///< a later night does it by itself
    NeedsPerson,   ///< nothing was lost, but a file waits for a person
    Failed,        ///< something the night should have done was not done
};

/// The text a night meaning is written as where a script reads the table:
/// "fine", "later", "person", "failed".
std::string_view NameOf(NightMeaning meaning);

struct RunLine {
    /// The line's fixed start.
    std::string_view text;
    NightMeaning meaning;
};

/// Every line that tells how a run went, the source verdicts' lines among
/// them; a line the table does not hold (a listing, the progress) is Fine.
const std::vector<RunLine>& RunLines();

/// What a printed line means: the row with the longest fixed start that
/// begins it; Fine when none does.
NightMeaning NightMeaningOf(std::string_view line);

}  // namespace vorlimb
