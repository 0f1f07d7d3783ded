/*
 * Shows one failure in a critical message box, with title and text built in error_message; exec()
 * returns only once the user closes it.
 */
#include "error_guard.h"

#include "error_message.h"

#include <QCoreApplication>
#include <QMessageBox>

void showErrorBox(QWidget* parent, const QString& message)
{
    const std::string path = QCoreApplication::applicationFilePath().toStdString();
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(errorBoxTitle(path)),
                    QString::fromStdString(errorBoxText(message.toStdString())), QMessageBox::Ok,
                    parent);
    box.exec();
}
