// Safe filling of the system's placeholders. The format may come from settings or servers: it is read
// as text only, every placeholder takes the next given argument (or its numbered one, "%2$@"), and a
// placeholder without an argument gives nothing. Nothing is ever read beyond the arguments given.
//
// Placeholders: %@ (any value as text), %s, %d %i %u with the length modifiers l ll h hh q z j t,
// %f %e %g with precision ("%.1f"), %x %X %o, %c, %%; flags "-", "0", "+", " " and a width.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

QString format(const QString& pattern, const QVariantList& arguments = {});

// The text a value shows as with %@: texts as they are, numbers without trailing zeros, booleans as
// 1 or 0, none as "(null)".
QString describe(const QVariant& value);
