/*
 * Start-up and small helpers shared by the benchmark programs. runBenchmark() settles the platform
 * before it builds QApplication, whose constructor reads QT_QPA_PLATFORM, and turns a standard
 * exception from the run into exit code 1.
 */
#include "bench_setup.h"

#include "errors.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <exception>

void BenchSetup::useOffscreenPlatform()
{
    // A platform already chosen in the environment stays in force.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

BenchSetup::BenchSetup()
{
    if (!m_folder.isValid() || !QDir::setCurrent(m_folder.path()))
        throw Error("Cannot set up a working folder for the benchmark");
}

int runBenchmark(const char* name, int argc, char** argv, int (*run)(int, char**))
{
    BenchSetup::useOffscreenPlatform();
    QApplication app(argc, argv);
    try {
        return run(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: %s\n", name, failure.what());
        return 1;
    }
}

const char* stallVerdict(bool wallClockMet, bool ownWorkMet)
{
    if (wallClockMet)
        return "met";
    return ownWorkMet ? "met by the thread's own work, MISSED by the wall clock" : "MISSED";
}

int countArgument(int argc, char** argv, int fallback, const char* usage)
{
    // atoi gives 0 for text with no leading number, so "abc" ends in the usage error like "0",
    // while "12x" counts as 12.
    const int count = argc > 1 ? std::atoi(argv[1]) : fallback;
    if (count < 1)
        throw Error(usage);
    return count;
}
