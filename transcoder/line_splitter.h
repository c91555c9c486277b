#pragma once
// Turning the bytes of a child's output stream into text lines: a line ends
// at LF, CR or CR LF (one end, also when CR and LF come in different reads),
// and every line is made valid UTF-8 with U+FFFD for each broken sequence.
#include <string>
#include <string_view>
#include <vector>

namespace vorlimb {

/// The bytes as valid UTF-8: each maximal ill-formed subsequence (an invalid
/// lead byte, a stray continuation byte, a cut-off, overlong or surrogate
/// sequence) becomes one U+FFFD.
std::string DecodeUtf8Lossy(std::string_view bytes);

/// Cuts a stream, given in pieces as they arrive, into lines without their
/// line ends. Empty lines are delivered too; the reader decides about them.
class LineSplitter {
public:
    /// Takes the next piece of the stream and appends the lines it completes.
    /// A line ended by CR is delivered at once, without waiting for an LF.
    void Feed(std::string_view bytes, std::vector<std::string>& lines);

    /// The stream has ended: appends the last line when it had no line end.
    void Finish(std::vector<std::string>& lines);

private:
    std::string pending_;
    bool afterCr_ = false;  // an LF right now belongs to the CR before it
};

}  // namespace vorlimb
