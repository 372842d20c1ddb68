/*
 * Fills printf-style patterns from a list of QVariants without handing the pattern to a C
 * formatting function. format() scans it once from left to right: ordinary text is copied, and
 * each placeholder is split into position, flags, width, precision and conversion. The chosen
 * argument then becomes text through describe(), integerOf() or a number conversion, and pad()
 * brings it to the width.
 */
#include "Format.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>

QString describe(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return QStringLiteral("(null)");
    }
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = value.toDouble();
            // At most 15 significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3, and 2.0
            // as 2.
            return QString::number(d, 'g', 15);
        }
        case QMetaType::QString:
            return value.toString();
        case QMetaType::QByteArray:
            return QString::fromUtf8(value.toByteArray());
        case QMetaType::QStringList:
            return value.toStringList().join(QStringLiteral(", "));
        default:
            break;
    }
    // Integers, among others, arrive here. A type with no text conversion shows its type name.
    if (value.canConvert<QString>()) {
        return value.toString();
    }
    return QString::fromLatin1(value.typeName());
}

namespace {

// Tries the integer conversion first and then goes through double, so the text "3.7" gives 3. What
// is not a number gives 0, and so do "inf" and "nan", whose cast to an integer would be undefined.
qlonglong integerOf(const QVariant& v) {
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (ok) {
        return n;
    }
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? qlonglong(d) : 0;
}

QString pad(QString body, int width, bool left, bool zero) {
    // The width is a minimum; a longer text is never cut.
    if (width <= body.size()) {
        return body;
    }
    // Tested before zero, so "-" wins when both flags are given.
    if (left) {
        return body.leftJustified(width, QLatin1Char(' '));
    }
    if (zero) {
        // Zeros go between the sign or "0x" prefix and the digits: -5 at width 4 becomes -005, not
        // 00-5.
        int signEnd = (body.startsWith(QLatin1Char('-')) || body.startsWith(QLatin1Char('+'))) ? 1 : 0;
        if (body.mid(signEnd).startsWith(QLatin1String("0x"))) {
            signEnd += 2;
        }
        return body.left(signEnd) + QString(width - body.size(), QLatin1Char('0')) + body.mid(signEnd);
    }
    return body.rightJustified(width, QLatin1Char(' '));
}

}  // namespace

QString format(const QString& pattern, const QVariantList& arguments) {
    QString out;
    out.reserve(pattern.size() + 16);
    int next = 0;
    const int n = pattern.size();
    int i = 0;
    while (i < n) {
        const QChar c = pattern[i];
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        const int start = i;
        ++i;
        if (i < n && pattern[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // Optional position "N$".
        int position = -1;
        {
            int j = i;
            // Digits here may be a position or a width, so j looks ahead and i moves only when "$"
            // follows: "%5d" is read again below as width 5. The limit keeps the value at 9999 or
            // less, so it cannot overflow.
            int value = 0;
            while (j < n && pattern[j].isDigit() && value < 1000) {
                value = value * 10 + pattern[j].digitValue();
                ++j;
            }
            if (j > i && j < n && pattern[j] == QLatin1Char('$')) {
                // Positions count from 1 in the pattern and from 0 in the list.
                position = value - 1;
                i = j + 1;
            }
        }
        bool left = false, zero = false, plus = false, space = false;
        // Flags may come in any order and repeat; "#" and the apostrophe are accepted but have no
        // effect.
        while (i < n) {
            const QChar f = pattern[i];
            if (f == QLatin1Char('-')) {
                left = true;
            } else if (f == QLatin1Char('0')) {
                zero = true;
            } else if (f == QLatin1Char('+')) {
                plus = true;
            } else if (f == QLatin1Char(' ')) {
                space = true;
            } else if (f != QLatin1Char('#') && f != QLatin1Char('\'')) {
                break;
            }
            ++i;
        }
        int width = 0;
        // Stops once the width reaches 1000. A digit still left is then taken as the conversion
        // and, being unknown, has the whole placeholder copied as text.
        while (i < n && pattern[i].isDigit() && width < 1000) {
            width = width * 10 + pattern[i].digitValue();
            ++i;
        }
        int precision = -1;
        if (i < n && pattern[i] == QLatin1Char('.')) {
            ++i;
            // A point without digits means precision 0, while -1 stands for no precision given.
            precision = 0;
            while (i < n && pattern[i].isDigit() && precision < 100) {
                precision = precision * 10 + pattern[i].digitValue();
                ++i;
            }
        }
        // Length modifiers are skipped because the QVariant carries its own type: "%lld" and "%d"
        // give the same text.
        while (i < n && QStringLiteral("hlqzjtL").contains(pattern[i])) {
            ++i;
        }
        // The pattern ended inside a placeholder, which is kept as written: "100%" stays "100%".
        if (i >= n) {
            out += pattern.mid(start);
            break;
        }
        const QChar conv = pattern[i];
        ++i;
        static const QString known = QStringLiteral("@sdiuDUfFeEgGxXocC");
        // An unknown conversion is copied as written and uses up no argument.
        if (!known.contains(conv)) {
            out += pattern.mid(start, i - start);
            continue;
        }
        // Numbered placeholders leave next alone, so "%2$@ %@" shows the second argument and then
        // the first.
        const int index = position >= 0 ? position : next++;
        if (index < 0 || index >= arguments.size()) {
            continue;  // no argument: nothing is shown
        }
        const QVariant& arg = arguments[index];
        QString body;
        const char cc = conv.toLatin1();
        switch (cc) {
            case '@':
            case 's':
                body = describe(arg);
                // For texts the precision is a maximum length: "%.3s" turns "abcdef" into "abc".
                if (precision >= 0) {
                    body = body.left(precision);
                }
                break;
            case 'd':
            case 'i':
            case 'D': {
                const qlonglong v = integerOf(arg);
                body = QString::number(v);
                // A negative number already has its sign; "+" takes precedence over the space.
                if (v >= 0 && plus) {
                    body.prepend(QLatin1Char('+'));
                } else if (v >= 0 && space) {
                    body.prepend(QLatin1Char(' '));
                }
                break;
            }
            case 'u':
            case 'U':
                // Negative values wrap to 64 bits: -1 shows as 18446744073709551615 here and as
                // sixteen f digits with %x.
                body = QString::number(qulonglong(integerOf(arg)));
                break;
            case 'x':
            case 'X':
            case 'o': {
                const qulonglong v = qulonglong(integerOf(arg));
                body = QString::number(v, cc == 'o' ? 8 : 16);
                if (cc == 'X') {
                    body = body.toUpper();
                }
                break;
            }
            case 'c':
            case 'C': {
                // A text gives its first character, while a number is taken as a UTF-16 code unit:
                // the number 65 shows as "A", the text "65" as "6".
                const QString s = arg.typeId() == QMetaType::QString ? arg.toString() : QString();
                body = s.isEmpty() ? QString(QChar(char16_t(integerOf(arg) & 0xffff))) : s.left(1);
                break;
            }
            // The floating-point conversions are what remains. An argument that is not a number
            // counts as 0, and six digits are the default precision, as in C.
            default: {
                bool ok = false;
                double v = arg.toDouble(&ok);
                if (!ok) {
                    v = 0;
                }
                const char f = cc == 'F' ? 'f' : cc;
                body = QString::number(v, f, precision < 0 ? 6 : precision);
                if (v >= 0 && plus) {
                    body.prepend(QLatin1Char('+'));
                } else if (v >= 0 && space) {
                    body.prepend(QLatin1Char(' '));
                }
                break;
            }
        }
        // Texts and characters are padded with spaces even when the "0" flag is given.
        const bool numeric = cc != '@' && cc != 's' && cc != 'c' && cc != 'C';
        out += pad(body, width, left, zero && numeric);
    }
    return out;
}
