#include "error_guard.h"

#include "error_message.h"

#include <QCoreApplication>
#include <QMessageBox>

void ShowErrorBox(QWidget* parent, const QString& message)
{
    const std::string path = QCoreApplication::applicationFilePath().toStdString();
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(ErrorBoxTitle(path)),
                    QString::fromStdString(ErrorBoxText(message.toStdString())), QMessageBox::Ok,
                    parent);
    box.exec();
}
