#pragma once

#include <QString>

class QPlainTextEdit;

// Memos keep their own line breaks; everywhere else line breaks are CR LF.
QString MemoText(const QPlainTextEdit* memo);
void SetMemoText(QPlainTextEdit* memo, const QString& text);
