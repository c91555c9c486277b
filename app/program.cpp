/*
 * Runs the steps of the program in a fixed order: banner, arguments, ffmpeg check, join. A wrong
 * option or a missing ffmpeg prints a message and ends the run before the join starts. Exceptions
 * from these steps are turned into an exit status here, so none leaves Main.
 */
#include "app/program.h"

#include <exception>

#include "app/banner.h"
#include "app/options.h"
#include "join/join_worker.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/path.h"
#include "transcoder/process_stop.h"

namespace vorlimb {

using platform::Console;

int Program::Main(const std::vector<std::string>& args) {
    try {
        Console::WriteLine(BannerText(platform::kDirectorySeparator));
        JoinWorker worker;
        if (std::optional<std::string> error = ApplyArguments(args, worker)) {
            Console::WriteLine(*error);
            return 0;
        }
        if (!worker.CheckFfmpegAsync()) {
            Console::WriteLine("错误：未检测到 ffempg。本程序依赖ffmpeg。请确保相关软件包已安装，或当前目录下存在 " +
                               worker.FfmpegCmd() + " 且可正常执行。");
            return 0;
        }
        worker.JoinAsync();
        return 0;
    } catch (const ProcessStop& stop) {
        // A ProcessStop brings its own exit status, which is passed on without a message here.
        return stop.Status();
    } catch (const platform::FileSystemError& failure) {
        // Handlers are tried from top to bottom, so the specific types have to stand above
        // std::exception.
        Console::WriteErrorLine("错误：" + failure.FullReportText());
        return 1;
    } catch (const std::exception& failure) {
        Console::WriteErrorLine(std::string("错误：") + failure.what());
        return 1;
    } catch (...) {
        Console::WriteErrorLine("错误：未知的内部错误");
        return 1;
    }
}

}  // namespace vorlimb
