#pragma once

#include <QString>

#include <exception>
#include <utility>

class QWidget;

// The application's one error box: stop icon, a single OK button, modal.
void showErrorBox(QWidget* parent, const QString& message);

// Every handler and network completion runs through this: a failure that escapes the
// body first runs the running operation's clean-up, then reaches the error box, and
// the event loop goes on. Nothing is let through into Qt.
template <typename Body, typename Cleanup>
void guarded(QWidget* parent, Body&& body, Cleanup&& cleanup)
{
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& failure) {
        std::forward<Cleanup>(cleanup)();
        showErrorBox(parent, QString::fromUtf8(failure.what()));
    }
}

template <typename Body>
void guarded(QWidget* parent, Body&& body)
{
    guarded(parent, std::forward<Body>(body), [] {});
}
