// A preroll configuration: the XML after "<!-- adconf -->" in an ad's code. It says for which
// applications the preroll is meant, which VAST addresses to try (their placeholders filled), the gap
// between prerolls, whether the listener may close the ad and the longest ad accepted. Used as a
// plain object. The roll comment ("<!-- preroll …-->") is read by WSAdCode with the same placeholder
// filling (urlFromString).
#pragma once

#include "core/xml/XMLNode.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

class WSPreroll {
public:
    WSPreroll() = default;

    void setAppID(const QString& appID) { _appID = appID; }
    QString appID() const { return _appID; }
    void setApplicationName(const QString& name) { _applicationName = name; }
    QString applicationName() const { return _applicationName; }

    const QList<QUrl>& urls() const { return _urls; }
    double gap() const { return _gap; }
    void setGap(double gap) { _gap = gap; }
    double maxLength() const { return _maxLength; }
    void setMaxLength(double maxLength) { _maxLength = maxLength; }
    bool closeable() const { return _closeable; }
    void setCloseable(bool closeable) { _closeable = closeable; }
    bool included() const { return _included; }
    bool excluded() const { return _excluded; }

    // Reads the configuration (the XML text after the marker, as UTF-8).
    void parseData(const QByteArray& data);
    // Reads one element and, recursively, its children.
    void parseNode(const XMLNodePtr& node);

    // Fills the placeholders of a VAST address text, then escapes it: "*RANDOM*", "*APPID*" (the
    // application name, when set), "*ADSWIZZAUDIOID*", "*GROUPMID*", "*GROUPMUSERAGENT*". With log, the
    // line "applicationName : …" goes to the system log first, as the configuration does (the roll
    // comment fills without it).
    QUrl urlFromString(const QString& text, bool log = true) const;
    static QUrl urlFromString(const QString& text, const QString& applicationName, bool log);

    // The random part of "*RANDOM*": exactly 8 decimal digits.
    static QString randomDigits();

private:
    QString _appID;
    QString _applicationName;
    QList<QUrl> _urls;
    double _gap = 0;
    double _maxLength = 0;
    bool _closeable = false;
    bool _included = false;
    bool _excluded = false;
};
