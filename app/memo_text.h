#pragma once

#include <QString>

class QPlainTextEdit;

// Memos keep their own line breaks; everywhere else line breaks are CR LF.
QString memoText(const QPlainTextEdit* memo);
void setMemoText(QPlainTextEdit* memo, const QString& text);
// As setMemoText, but as one edit that the memo's own Undo takes back.
void replaceMemoText(QPlainTextEdit* memo, const QString& text);
