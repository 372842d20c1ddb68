// The ad network's ad code made ready for the ad's web view. The code is HTML whose script comments
// ("/*SDK ...*/" markers) ask the application for something; each known marker becomes a script
// navigation to a command address (a host of the command domain, "http://close.<domain>"), which the
// ad's web view turns into a command on its ad (WSWebView::route). A code can instead be a preroll
// configuration, which gives no HTML.
//
// Pure functions on texts and records: they touch no ad and may run on any thread. The one effect is the
// vibration a vibrate marker asks for, done (logged and posted) while the code is rewritten.
#pragma once

#include <QSize>
#include <QString>
#include <QVariantMap>

class WSAdCode {
public:
    enum class Form {
        HTML,             // rewritten into html
        AdConfiguration,  // "<!-- adconf -->" followed by the configuration in XML
        RollComment,      // a "<!-- preroll" comment somewhere in the code
    };

    // What the rewriting gives and sets for the ad.
    struct Rewrite {
        Form form = Form::HTML;
        // The page the ad's web view loads; empty for a preroll configuration.
        QString html;
        // For a preroll configuration: the XML after the "<!-- adconf -->" marker, or the whole code of a
        // roll comment.
        QString prerollConfiguration;
        // From the expand and collapse markers' parameters; 0 × 0 without a marker. A collapse marker
        // starts from (0, 50). Zero widths and heights are the ad's to clamp.
        QSize expandSize{0, 0};
        QSize collapseSize{0, 0};
        // From the content object: media name -> audio address, and media name -> {"closable",
        // "fullscreen", "url"}. Empty when the code names none (or the system is older than 3.2).
        QVariantMap audioURLs;
        QVariantMap videos;
        // The calendar marker's file and counter addresses; empty unless it named both.
        QString calendarIcsURL;
        QString calendarClickURL;
        // A vibrate marker was met (and the device vibrated).
        bool vibrated = false;

        bool isPreroll() const { return form != Form::HTML; }
    };

    // The command words' addresses: "http://<word>.<domain>".
    static QString commandURL(const QString& word, const QString& commandDomain);

    // Rewrites the reply's code; items is the whole reply (its "contentObject" names the ad's media).
    static Rewrite modifyCode(const QString& code, const QVariantMap& items, const QString& commandDomain);

    // Reads "key:value,key:value": the text trimmed of blanks and tabs, split at ",", each piece at ":".
    // Reading stops at the first piece that does not split into exactly two parts. Keys stay as they are;
    // values lose the '"' characters at both ends.
    static QVariantMap getParamsFromString(const QString& text);

    // The device vibrates once: logged ("vibrate") and posted as "vibrate" on the default centre.
    static void vibrate();
};
