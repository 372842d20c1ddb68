// A preroll configuration: the XML after "<!-- adconf -->" in an ad's code. It says for which
// applications the preroll is meant, which VAST addresses to try (their placeholders filled), the gap
// between prerolls, whether the listener may close the ad and the longest ad accepted. Used as a
// plain object. The roll comment ("<!-- preroll …-->") is read by readRoll with the same placeholder
// filling (urlFromString). Pure on texts and settings: any thread may read a configuration.
#pragma once

#include "core/xml/XMLNode.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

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

    // A flag text read as the platform reads flags: YES when, after white space, a sign and zeros, it
    // begins with "Y", "y", "T", "t" or a digit from 1 to 9.
    static bool flagValue(const QString& text);

    // What a roll comment ("<!-- preroll" attributes "-->" then optional banner HTML) gives the ad.
    struct Roll {
        // The comment has no end ("-->"): the ad fails, nothing else is set.
        bool failed = false;
        // The comment had attributes; only then does the roll set the ad's preroll gap (gap).
        bool hasAttributes = false;
        // The ad's delegate's application id is on the blacklist: the ad gets no preroll. Only gap and
        // closable are read then (urls and forcedBannerHTML stay empty).
        bool blacklisted = false;
        // The preroll gap: always 30 seconds when the comment has attributes ("gap" has no effect).
        double gap = 0;
        // "YES" or the value's integer (0 when absent or not a number); not 0: closable.
        int closable = 0;
        // With "banner" a YES flag: the code after the comment, trimmed of blanks, tabs and line ends;
        // it replaces the VAST ad's companion banners. Empty otherwise.
        QString forcedBannerHTML;
        // The addresses of the attributes whose names begin with "url", in name order, placeholders filled
        // (without the log line) and escaped.
        QList<QUrl> urls;
    };
    // The gap a roll comment with attributes gives.
    static constexpr double rollGap = 30.0;
    // Reads the first roll comment of an ad's code. delegateAppID is what the ad's delegate answers for
    // appID; without a delegate (std::nullopt) no blacklist applies.
    static Roll readRoll(const QString& code, const QString& applicationName,
                         const std::optional<QString>& delegateAppID);

    // The configuration the client makes for a fixed VAST address: "<!-- adconf -->" and one "apps"
    // element including all applications around one "params" element naming the address, escaped once
    // and with every "&" written "&amp;".
    static QString fixedVastConfiguration(const QString& address);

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
