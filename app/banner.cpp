/*
 * Builds the start-up text as one string, in which only the directory separator varies: it stands
 * between month and day in the -f example and in the by-day default template, so '/' gives
 * yyyy-MM/dd.
 */
#include "app/banner.h"

namespace vorlimb {

std::string BannerText(char separator) {
    // A string rather than the bare char, because a literal plus a char would be pointer
    // arithmetic, not joined text.
    const std::string sep(1, separator);
    const char* crlf = "\r\n";
    std::string text;
    for (const std::string& line : {
             std::string("Vorlimb by Krenadi"),
             std::string("============================"),
             std::string("可用选项："),
             std::string("  -o\t<路径>\t指定输出目录; 如果不指定，将默认输出当前运行目录下"),
             std::string("  -d\t\t指定合并后删除源文件，如果不指定此选项，则会修改源文件名（防止重复合并）"),
             "  -f\t<格式>\t输出文件名格式，不包含扩展名，支持 yyyy、MM、dd占位符，如 \"yyyy-MM" + sep + "dd\"",
             std::string("  -t\t<类型>\t输出文件类型，可选 mkv 或 mp4，默认为 mkv，建议使用 mkv"),
             std::string("  -gm\t\t按月合并（默认为按日合并）"),
             std::string("  -v\t\t详细进度信息输出"),
             std::string(),
             std::string("注意："),
             std::string("  - 按月合并模式下，默认输出文件名模板为 【yyyy-MM】，可以使用 -f 选项覆盖"),
             "  - 按日合并模式下，默认输出文件名模板为 【yyyy-MM" + sep + "dd】，可以使用 -f 选项覆盖",
         }) {
        text += line;
        text += crlf;
    }
    return text;
}

}  // namespace vorlimb
