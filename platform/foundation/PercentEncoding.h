// Percent-encoding of text for addresses: the text's UTF-8 bytes, every byte outside the unreserved
// set (letters, digits, "-", ".", "_", "~") and the caller's extra characters written as "%XX".
// Control characters, blanks and non-ASCII characters are always encoded.
#pragma once

#include <QByteArray>
#include <QString>

class PercentEncoding {
public:
    static QString encode(const QString& text, const QByteArray& alsoKeep = QByteArray());
    // Makes a text into a legal address: the UTF-8 bytes of everything that may not stand in an address
    // are written as "%XX", while the characters an address is built of stay as they are: the
    // unreserved ones, the delimiters ":/?#[]@!$&'()*+,;=" and "%" where it starts an escape ("%" and
    // two hexadecimal digits). Applied to its own result it changes nothing.
    static QString legalURL(const QString& text);
    // Decodes "%XX" sequences (invalid ones stay as they are) and reads the bytes as UTF-8.
    static QString decode(const QString& text);
};
