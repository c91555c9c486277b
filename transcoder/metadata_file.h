#pragma once
// The metadata file that carries a join's record into its output: a second
// input of the transcoder in its own metadata format, whose global tags the
// output takes. A day's record runs to a hundred kilobytes and more, beyond
// what one argument (Linux) or a whole command line (Windows) may hold.
#include <string>
#include <vector>

namespace vorlimb {

/// The file's text: the header line, then the record tag with its text, in
/// which "=", ";", "#", "\" and line breaks are escaped with "\".
std::string MetadataFileText(const std::string& record);

/// The transcoder's arguments that read the file (after the concat input)
/// and give the output its tags; `fileType` "mp4" needs them written as
/// named items.
std::vector<std::string> MetadataArguments(const std::string& metadataPath, const std::string& fileType);

}  // namespace vorlimb
