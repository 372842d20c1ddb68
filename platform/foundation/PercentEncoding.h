// Percent-encoding of text for addresses: the text's UTF-8 bytes, every byte outside the unreserved
// set (letters, digits, "-", ".", "_", "~") and the caller's extra characters written as "%XX".
// Control characters, blanks and non-ASCII characters are always encoded.
#pragma once

#include <QByteArray>
#include <QString>

class PercentEncoding {
public:
    static QString encode(const QString& text, const QByteArray& alsoKeep = QByteArray());
    // Decodes "%XX" sequences (invalid ones stay as they are) and reads the bytes as UTF-8.
    static QString decode(const QString& text);
};
