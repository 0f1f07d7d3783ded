#pragma once

#include <QString>

class QPlainTextEdit;

// Memos keep their own line breaks; everywhere else line breaks are CR LF.
QString memoText(const QPlainTextEdit* memo);
void setMemoText(QPlainTextEdit* memo, const QString& text);
