#pragma once

#include <QTemporaryDir>

// Both programs run on the offscreen platform in a folder of their own, where the
// window's "map.png" lands.
class BenchSetup {
public:
    // Call before the application object exists.
    static void useOffscreenPlatform();

    // Throws Exception when the folder cannot be made current.
    BenchSetup();

private:
    QTemporaryDir m_folder;
};
