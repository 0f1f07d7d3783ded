#pragma once

#include "bench_setup.h"
#include "main_window.h"
#include "server_thread.h"

#include <QSize>

#include <string>

// What every window benchmark starts from: a folder of its own, the scripted map service on a
// thread of its own, and the window shown, its page address field asking that service for
// kPageTarget.
class WindowBench {
public:
    // A valid size is given to the window before it shows. Throws Error when it never shows.
    explicit WindowBench(QSize size = {});

    // The map picture the service answers with.
    const std::string& png() const { return m_png; }
    ServerThread& server() { return m_server; }
    MainWindow& form() { return m_form; }

private:
    BenchSetup m_setup;
    std::string m_png;
    ServerThread m_server;
    MainWindow m_form;
};
