#include "app/program.h"

#include <exception>

#include "app/banner.h"
#include "app/options.h"
#include "join/join_worker.h"
#include "join/run_lines.h"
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
            Console::WriteLine(Line(RunLine::NoTranscoder, {worker.FfmpegCmd()}));
            return 0;
        }
        worker.JoinAsync();
        return 0;
    } catch (const ProcessStop& stop) {
        return stop.Status();
    } catch (const platform::FileSystemError& failure) {
        Console::WriteErrorLine(Line(RunLine::RunStopped, {failure.FullReportText()}));
        return 1;
    } catch (const std::exception& failure) {
        Console::WriteErrorLine(Line(RunLine::RunStopped, {failure.what()}));
        return 1;
    } catch (...) {
        Console::WriteErrorLine(Line(RunLine::InternalError));
        return 1;
    }
}

}  // namespace vorlimb
