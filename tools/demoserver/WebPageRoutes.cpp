/*
 * Serves small web pages that exercise the ways a page can leave or load: links, scripts,
 * redirects, a delay and share forms. The table kRows drives both the rows of the links page and
 * linkRowIds, so ids and page order can't drift apart. The page function wraps each body in the
 * same HTML frame and inserts its arguments as they are; text taken from a query goes through html
 * first. Fixed pages are built once at registration, while the links page is built per request
 * because it needs the server's address.
 */
#include "WebPageRoutes.h"

#include <QString>
#include <QUrlQuery>

#include <array>

namespace {

using Request = LoopbackHttpServer::Request;
using Connection = LoopbackHttpServer::Connection;

const QList<QPair<QByteArray, QByteArray>> kHtmlHeaders = {{"Content-Type", "text/html; charset=utf-8"}};

// One row of the links page. Exactly one of link and script is set; linksPage makes a button
// whenever link is null.
struct LinkRow {
    // Becomes the element's HTML id and is what linkRowIds returns.
    const char* id;
    const char* text;
    // An address for a link, or a script for a button.
    const char* link;
    // Placed inside a double-quoted onclick attribute, so it may use single quotes only.
    const char* script;
};

// The order is the order on the page. Keep the count equal to the number of rows: with too few
// entries the array would end in rows of null pointers.
constexpr std::array<LinkRow, 9> kRows = {{
    {"plain", "A plain page", "/pages/plain.html", nullptr},
    {"store", "Open in the store", "itms://127.0.0.1/album/1", nullptr},
    {"scripted-store", "The store, by script", nullptr, "location.href='itms://127.0.0.1/album/2'"},
    {"mail", "Write to us", "mailto:a@b.c?subject=Hi%20there", nullptr},
    {"call", "Call us", "tel:+15550100", nullptr},
    {"referral", "Store referral", "@REFERRAL@/referral/start", nullptr},
    {"scripted-mail", "Mail, by script", nullptr, "location.href='mailto:a@b.c'"},
    {"scripted-other", "Unknown scheme, by script", nullptr, "location.href='foo:bar'"},
    {"slow", "A slow page", "/slow.html", nullptr},
}};

QByteArray page(const QByteArray& title, const QByteArray& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
           title + "</title></head>\n<body>" + body + "</body></html>\n";
}

QByteArray html(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

QByteArray linksPage(const QByteArray& base) {
    QByteArray referral = base;
    referral.replace("127.0.0.1", "localhost");
    const QByteArray height = QByteArray::number(kLinkRowHeight);
    // The border-box sizing counts the 1px border within the height, and margins are zero, so rows
    // stand exactly kLinkRowHeight apart: "mail", the fourth, starts at 3 * 40 = 120 px.
    QByteArray body =
        "<style>body{margin:0;font:17px sans-serif;background:#fff}"
        "a,button{display:block;box-sizing:border-box;width:100%;height:" +
        height +
        "px;margin:0;padding:0 12px;border:0;border-bottom:1px solid #ccc;background:#f4f4f4;"
        "color:#1a4f9c;font:17px sans-serif;text-align:left;line-height:" +
        height + "px;text-decoration:none}</style>\n";
    for (const LinkRow& row : kRows) {
        if (row.link) {
            QByteArray link(row.link);
            // Only the referral row contains the marker; other links pass through unchanged.
            link.replace("@REFERRAL@", referral);
            body += "<a id=\"" + QByteArray(row.id) + "\" href=\"" + link + "\">" + row.text + "</a>\n";
        } else {
            body += "<button id=\"" + QByteArray(row.id) + "\" onclick=\"" + row.script + "\">" + row.text +
                    "</button>\n";
        }
    }
    return page("Links", body);
}

}  // namespace

QStringList linkRowIds() {
    QStringList ids;
    for (const LinkRow& row : kRows) {
        ids << QString::fromLatin1(row.id);
    }
    return ids;
}

void addWebPageRoutes(LoopbackHttpServer& http) {
    http.route("/links.html", [&http](const Request&, Connection& connection) {
        connection.respond(200, kHtmlHeaders, linksPage(http.baseUrl()));
    });
    http.route("/pages/plain.html", 200, kHtmlHeaders,
               page("A plain page", "<h1>A plain page</h1><p>Nothing more to see here.</p>"));
    // The Location values are paths without a host, so a client that starts on "localhost" stays
    // on it through both hops.
    http.route("/referral/start", 302, {{"Location", "/referral/hop"}}, QByteArray());
    http.route("/referral/hop", 302, {{"Location", "/referral/end"}}, QByteArray());
    http.route("/referral/end", 200, kHtmlHeaders, page("Referral", "<h1>The end of the referral</h1>"));
    http.route("/slow.html", [](const Request& request, Connection& connection) {
        bool ok = false;
        const double asked = QUrlQuery(QString::fromUtf8(request.query)).queryItemValue("seconds").toDouble(&ok);
        // "seconds=45" waits 30, "seconds=-3" waits 0, and a missing or unreadable value waits 5.
        const double seconds = ok ? qBound(0.0, asked, 30.0) : 5.0;
        // When the pause reports false, the handler ends without sending an answer.
        if (!connection.pause(seconds)) {
            return;
        }
        connection.respond(200, kHtmlHeaders, page("A slow page", "<h1>A slow page</h1><p>Here at last.</p>"));
    });
    http.routePrefix("/share/", [](const Request& request, Connection& connection) {
        const QByteArray name = request.path.mid(qsizetype(sizeof "/share/" - 1));
        if (name != "facebook" && name != "twitter") {
            connection.respond(404, {{"Content-Type", "text/plain"}}, "No such share page\n");
            return;
        }
        const QUrlQuery query(QString::fromUtf8(request.query));
        const auto value = [&query](const char* key) {
            // Decodes percent signs fully, so "100%25" is shown as "100%".
            return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
        };
        // The two share pages name their text differently: "status" for twitter, "t" for facebook.
        // Both take the link from "u".
        const QString text = name == "twitter" ? value("status") : value("t");
        const QString link = value("u");
        QByteArray body = "<h1>Shared</h1><p id=\"text\">" + html(text) + "</p>";
        if (!link.isEmpty()) {
            body += "<p id=\"link\">" + html(link) + "</p>";
        }
        connection.respond(200, kHtmlHeaders, page("Shared", body));
    });
}
