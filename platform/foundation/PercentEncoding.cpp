/*
 * Converts text to and from percent-encoding, working on UTF-8 bytes, so one character may become
 * several escapes. encode() treats the text as a single component, while legalURL() takes a whole
 * address and keeps its delimiters and existing escapes.
 */
#include "PercentEncoding.h"

namespace {

// Plain ASCII ranges do not depend on the locale, and bytes from 0x80 up never match.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

QString PercentEncoding::encode(const QString& text, const QByteArray& alsoKeep) {
    static const char digits[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 0x7f.
        const unsigned char c = static_cast<unsigned char>(ch);
        // alsoKeep works for printable ASCII only; spaces, control characters and non-ASCII bytes
        // are escaped even when listed. "é" becomes "%C3%A9".
        const bool keep = unreserved(c) || (c > 0x20 && c < 0x7f && alsoKeep.contains(ch));
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xf];
        }
    }
    return QString::fromLatin1(out);
}

QString PercentEncoding::legalURL(const QString& text) {
    static const char digits[] = "0123456789ABCDEF";
    static const QByteArray delimiters = QByteArrayLiteral(":/?#[]@!$&'()*+,;=");
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char ch = bytes[i];
        const unsigned char c = static_cast<unsigned char>(ch);
        // A percent sign is kept only before two hex digits, so "a%20b%" becomes "a%20b%25".
        const bool escape =
            ch == '%' && i + 2 < bytes.size() && hexValue(bytes[i + 1]) >= 0 && hexValue(bytes[i + 2]) >= 0;
        if (unreserved(c) || delimiters.contains(ch) || escape) {
            out += ch;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xf];
        }
    }
    return QString::fromLatin1(out);
}

QString PercentEncoding::decode(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (int i = 0; i < bytes.size(); ++i) {
        // An incomplete or malformed escape such as "%4" or "%zz" is copied unchanged.
        if (bytes[i] == '%' && i + 2 < bytes.size()) {
            const int hi = hexValue(bytes[i + 1]);
            const int lo = hexValue(bytes[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%41" gives 4 * 16 + 1 = 65, the letter A.
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += bytes[i];
    }
    // Read as UTF-8 only once all bytes are joined, so "%C3%A9" becomes one character. A "+" stays
    // a plus sign.
    return QString::fromUtf8(out);
}
