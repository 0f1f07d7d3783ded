#include "bench_setup.h"

#include "errors.h"

#include <QDir>

void BenchSetup::useOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

BenchSetup::BenchSetup()
{
    if (!m_folder.isValid() || !QDir::setCurrent(m_folder.path()))
        throw Error("Cannot set up a working folder for the benchmark");
}
