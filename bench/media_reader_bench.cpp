// The cost per file of reading what a join check needs: the tool's own
// header reader and the libavformat fallback, each over the given files;
// the one-time cost of loading libavformat's libraries, which the tool
// pays only when a file needs them; and per file the fingerprint of a
// source, and the record a day file carries (read by either reader).
//   media_reader_bench ROUNDS FILE...
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "media/day_record.h"
#include "media/fingerprint.h"
#include "media/libav_reader.h"
#include "media/media_header.h"

using namespace vorlimb::media;

namespace {

template <typename Read>
double MicrosecondsPerFile(int rounds, const std::vector<std::string>& files, Read read, int& known) {
    known = 0;
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& file : files) {
            MediaHeader header = read(file);
            if (round == 0 && header.streams) ++known;
        }
    }
    std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / rounds / static_cast<double>(files.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: media_reader_bench ROUNDS FILE...\n");
        return 2;
    }
    int rounds = std::stoi(argv[1]);
    std::vector<std::string> files(argv + 2, argv + argc);
    int known = 0;
    double header = MicrosecondsPerFile(rounds, files, ReadMediaHeader, known);
    std::printf("header reader: %8.1f us per file (%d of %zu with streams)\n", header, known, files.size());
    auto start = std::chrono::steady_clock::now();
    const bool loaded = HasFallbackReader();
    std::chrono::duration<double, std::milli> loading = std::chrono::steady_clock::now() - start;
    if (loaded) std::printf("libavformat's libraries loaded in %.1f ms\n", loading.count());
    if (loaded) {
        double libav = MicrosecondsPerFile(rounds, files, ReadWithLibav, known);
        std::printf("libavformat:   %8.1f us per file (%d of %zu with streams)\n", libav, known, files.size());
    }
    auto fingerprint = [](const std::string& file) {
        MediaHeader header;
        if (ReadFingerprint(file)) header.streams = StreamLayouts{};
        return header;
    };
    double print = MicrosecondsPerFile(rounds, files, fingerprint, known);
    std::printf("fingerprint:   %8.1f us per file (%d of %zu read)\n", print, known, files.size());
    size_t entries = 0;
    auto record = [&entries](const std::string& file) {
        MediaHeader header = ReadMediaHeader(file);
        if (header.record) entries = ParseRecord(*header.record).size();
        return header;
    };
    double recordReading = MicrosecondsPerFile(rounds, files, record, known);
    std::printf("record:        %8.1f us per file, header read and record parsed (%zu entries in the last)\n",
                recordReading, entries);
    return 0;
}
