#pragma once
// What a joined file records it holds: one entry per recording joined into
// it (its file name, recording start, size and fingerprint), kept in the
// container's own metadata under one tag, so that it travels with the file.
// A later run that finds a source's entry there does not join it again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlimb::media {

/// The tag of the container's metadata that holds the record, as the
/// transcoder names it (Matroska writes it in capitals).
inline constexpr std::string_view kRecordTag = "vorlimb_recordings";

struct RecordEntry {
    /// The file name, its bytes escaped by RecordName.
    std::string name;
    /// "2023-10-05 08:00:00", as the file name states it.
    std::string start;
    std::int64_t size = 0;
    /// media/fingerprint.h.
    std::string fingerprint;

    bool operator==(const RecordEntry&) const = default;
};

/// A file name as an entry holds it: control characters, "%" and bytes
/// that are not UTF-8 as "%XX", so that the record stays text.
std::string RecordName(std::string_view fileName);

/// The record as the tag's text: one line per entry,
/// "<start> <size> <fingerprint> <name>", lines apart by a line feed.
std::string RecordText(const std::vector<RecordEntry>& entries);

/// The entries of the tag's text; a line that is not an entry is passed
/// over (it then matches no source, which is joined as without a record).
std::vector<RecordEntry> ParseRecord(std::string_view text);

/// The record as the tool writes it into a file whose header states
/// `seconds`: that length first, so that a file edited since (cut,
/// remuxed with its tags kept) no longer passes for what it recorded.
std::string StampedRecord(std::string_view record, double seconds);

/// The record's text when the file read now states the length it was
/// written into; none otherwise, and for a record without that length.
std::optional<std::string_view> RecordOfLength(std::string_view stamped, std::optional<double> seconds);

}  // namespace vorlimb::media
