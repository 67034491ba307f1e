// The main of every benchmark program: the application it needs, the library's arguments, the
// state folder, the rounds, and the exit status, 1 when a bound was missed or a step failed.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "BenchSupport.h"
#include "platform/Forms.h"

int main(int argc, char** argv) {
    const bench::Program program = bench::ThisProgram();
    std::optional<QCoreApplication> core;
    std::optional<platform::TApplication> widgets;
    if (program.app == bench::Program::App::widgets) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        widgets.emplace(argc, argv);
    } else if (program.app == bench::Program::App::core) {
        core.emplace(argc, argv);
    }
    if (program.interleaved) {
        if (!bench::InitializeInterleaved(argc, argv)) return 1;
    } else {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    }
    std::optional<bench::StateFolder> state;
    std::string folder;
    if (program.dialogs != nullptr) {
        state.emplace(*program.dialogs);
        if (!state->Ok()) return 1;
        folder = state->Path();
    }
    if (program.folder != nullptr) *program.folder = folder;

    if (program.setUp) program.setUp();
    bench::RoundsReporter reporter(program.output);
    const std::function<void()> run = [&reporter] {
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
    };
    if (!program.around)
        run();
    else if (!program.around(run))
        return 1;

    bench::Verdict verdict(reporter);
    if (program.failures != nullptr) verdict.Check(*program.failures == 0);
    if (program.dialogs != nullptr) verdict.Check(program.dialogs->shown == 0);
    if (program.bounds) program.bounds(verdict);
    return verdict.Ok() ? 0 : 1;
}
