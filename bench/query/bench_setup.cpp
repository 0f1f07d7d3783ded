#include "bench_setup.h"

#include "errors.h"

#include <QDir>

void BenchSetup::UseOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

BenchSetup::BenchSetup()
{
    if (!folder_.isValid() || !QDir::setCurrent(folder_.path()))
        throw Exception("Cannot set up a working folder for the benchmark");
}
