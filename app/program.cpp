#include "app/program.h"

#include <exception>
#include <stop_token>
#include <thread>
#include <utility>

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
        // The inputs are searched while ffmpeg answers the check, which on a
        // large archive hides the check's time. The search keeps this
        // thread, whose heap holds the paths more tightly than a helper's.
        // A missing transcoder stops the search at its next folder.
        std::stop_source missing;
        bool present = false;
        InputsFound found;
        {
            std::jthread check([&worker, &missing, &present] {
                try {
                    present = worker.CheckFfmpegAsync();
                } catch (const std::exception&) {
                    present = false;
                }
                if (!present) missing.request_stop();
            });
            found = worker.SearchInputs(missing.get_token());
        }
        if (!present) {
            Console::WriteLine(Line(RunLine::NoTranscoder, {worker.FfmpegCmd()}));
            return 0;
        }
        worker.JoinAsync(std::move(found));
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
