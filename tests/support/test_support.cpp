/*
 * Helpers that need nothing but the standard library and the project's own path and byte code:
 * they build and read files below a test's folder, cut MP4 data as a power loss would, and wait
 * for paths to appear. Files are written whole, closed and then dated back, so the order inside
 * WriteFile matters. Reading and listing report trouble as an empty result instead of an
 * exception, and StandIn turns that empty result into an error.
 */
#include "tests/support/test_support.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "media/byte_source.h"
#include "platform/path.h"

namespace fs = std::filesystem;

namespace vorlimb::testing {

// Steps from box to box at the top level; a box's size counts its 8 header bytes. With a 32-byte
// box first and then an "mdat" of size 1000, the result is {40, 1032}.
std::pair<size_t, size_t> MediaData(const std::string& bytes) {
    for (size_t at = 0; at + 8 <= bytes.size();) {
        auto size = static_cast<size_t>(media::BigEndian(std::string_view(bytes).substr(at, 4)));
        if (bytes.compare(at + 4, 4, "mdat") == 0) return {at + 8, at + size};
        at += size;
    }
    return {0, 0};
}

// For media data at {40, 1032} and fraction 0.5, 40 + 496 = 536 bytes remain, and whatever
// followed the media data is gone. The input must contain an "mdat" box, since from - 8 has to
// point at its size field.
std::string CutMediaData(const std::string& whole, double fraction) {
    auto [from, to] = MediaData(whole);
    std::string cut = whole.substr(0, from + static_cast<size_t>(static_cast<double>(to - from) * fraction));
    cut.replace(from - 8, 4, std::string(4, '\0'));
    return cut;
}

std::string TempDir::operator/(const std::string& relative) const {
    std::string path = path_ + platform::kDirectorySeparator + relative;
    for (char& c : path) {
        if (c == '/') c = platform::kDirectorySeparator;
    }
    return path;
}

std::string TempDir::MakeDir(const std::string& relative) const {
    std::string path = *this / relative;
    fs::create_directories(path);
    return path;
}

void Backdate(const std::string& path) {
    std::error_code ignored;  // nothing there: nothing to date
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1), ignored);
}

std::string TempDir::WriteFile(const std::string& relative, const std::string& content) const {
    std::string path = *this / relative;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    // The stream above is a temporary, closed at the end of its statement. Dating the file earlier
    // would be undone by the write that closing it flushes.
    Backdate(path);
    return path;
}

std::string ExpectedBanner() {
    return "Vorlimb by Krenadi\r\n"
           "============================\r\n"
           "可用选项：\r\n"
           "  -o\t<路径>\t指定输出目录; 如果不指定，将默认输出当前运行目录下\r\n"
           "  -d\t\t指定合并后删除源文件，如果不指定此选项，则会修改源文件名（防止重复合并）\r\n"
           "  -f\t<格式>\t输出文件名格式，不包含扩展名，支持 yyyy、MM、dd占位符，如 \"yyyy-MM/dd\"\r\n"
           "  -t\t<类型>\t输出文件类型，可选 mkv 或 mp4，默认为 mkv，建议使用 mkv\r\n"
           "  -gm\t\t按月合并（默认为按日合并）\r\n"
           "  -v\t\t详细进度信息输出\r\n"
           "\r\n"
           "注意：\r\n"
           "  - 按月合并模式下，默认输出文件名模板为 【yyyy-MM】，可以使用 -f 选项覆盖\r\n"
           "  - 按日合并模式下，默认输出文件名模板为 【yyyy-MM/dd】，可以使用 -f 选项覆盖\r\n"
           "\n";
}

std::string StandIn(const std::string& name) {
    std::string text = ReadFile(std::string(VORLIMB_TEST_DATA) + "/standins/" + name);
    if (text.empty()) throw std::runtime_error("no stand-in " + name);
    return text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // For a file that did not open, this inserts nothing and the text stays empty.
    content << in.rdbuf();
    return content.str();
}

bool WaitForPath(const std::string& path, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link counts as present. The path is
    // looked at before the clock, so even 0 seconds gives one look.
    while (!fs::exists(fs::symlink_status(path, ignored))) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<std::string> ListTree(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        names.push_back(fs::relative(it->path(), folder).generic_string());
    }
    // The iterator's order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vorlimb::testing
