/*
 * Turns a record into escaped ffmetadata text and builds the arguments that copy its tag to the
 * output.
 */
#include "transcoder/metadata_file.h"

#include "media/day_record.h"

namespace vorlimb {

std::string MetadataFileText(const std::string& record) {
    std::string text = ";FFMETADATA1\n" + std::string(media::kRecordTag) + "=";
    for (char c : record) {
        // Unescaped, a line break would end the value early; "a=b" becomes "a\=b".
        if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n') text += '\\';
        text += c;
    }
    return text + "\n";
}

std::vector<std::string> MetadataArguments(const std::string& metadataPath, const std::string& fileType) {
    // Inputs count from 0, so "1" means this file only when exactly one input precedes it.
    std::vector<std::string> args{"-f", "ffmetadata", "-i", metadataPath, "-map_metadata", "1"};
    // Otherwise MP4 keeps only the tags of a fixed set of names.
    if (fileType == "mp4") args.insert(args.end(), {"-movflags", "+use_metadata_tags"});
    return args;
}

}  // namespace vorlimb
