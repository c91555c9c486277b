// The time of one rebuild of a segment whose index was lost, beside the
// time the same machine takes to read the damaged file once: a rebuild
// should cost one read of it and one decode of its pictures.
//   segment_rebuild_bench REFERENCE DAMAGED WORKING-FILE
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "media/segment_rebuild.h"
#include "platform/files.h"

using namespace vorlimb;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: segment_rebuild_bench REFERENCE DAMAGED WORKING-FILE\n");
        return 2;
    }
    const std::string reference = argv[1], damaged = argv[2], working = argv[3];
    std::optional<platform::ReadableFile> file = platform::ReadableFile::Open(damaged);
    if (!file) {
        std::fprintf(stderr, "cannot open %s\n", damaged.c_str());
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    std::vector<char> block(1 << 20);
    for (std::int64_t at = 0; at < file->Size();)
        at += static_cast<std::int64_t>(file->ReadAt(at, block.data(), block.size()));
    std::chrono::duration<double> read = std::chrono::steady_clock::now() - start;

    start = std::chrono::steady_clock::now();
    platform::HeldFile out = platform::HeldFile::Create(working);
    media::RebuildOutcome outcome = media::RebuildSegment(damaged, reference, out);
    std::chrono::duration<double> rebuild = std::chrono::steady_clock::now() - start;
    if (!outcome.rebuilt) {
        std::fprintf(stderr, "not rebuilt (refusal %d)\n", static_cast<int>(outcome.refusal));
        return 1;
    }
    std::printf("damaged file: %.1f MB, read once in %.3f s\n", static_cast<double>(file->Size()) / 1e6, read.count());
    std::printf("rebuild: %zu pictures, %.2f s of footage, in %.3f s\n", outcome.rebuilt->pictures,
                outcome.rebuilt->seconds, rebuild.count());
    return 0;
}
