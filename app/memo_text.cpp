#include "memo_text.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

QString memoText(const QPlainTextEdit* memo)
{
    // The raw text keeps what was typed (no-break spaces included); only its
    // paragraph and line separators become CR LF.
    QString text = memo->document()->toRawText();
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == u'\n')
            result += QStringLiteral("\r\n");
        else
            result += c;
    }
    return result;
}

namespace {

QString plainText(const QString& text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(u'\r', u'\n');
    return plain;
}

} // namespace

void setMemoText(QPlainTextEdit* memo, const QString& text)
{
    memo->setPlainText(plainText(text));
}

void replaceMemoText(QPlainTextEdit* memo, const QString& text)
{
    QTextCursor cursor(memo->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(plainText(text));
}
