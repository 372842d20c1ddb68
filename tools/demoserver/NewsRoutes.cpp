/*
 * Builds a small Atom feed, its article pages, a headline list and a help page from one constant
 * table, with no files and no changing state. An entry's number is its table position plus one;
 * feed, list, page route and newsHeadline all count that way, so a link in the feed or list leads
 * to the matching page. Only the feed asks for the server's address, because its links are
 * absolute.
 */
#include "NewsRoutes.h"

#include <QByteArray>

#include <array>

namespace {

using Request = LoopbackHttpServer::Request;
using Connection = LoopbackHttpServer::Connection;

struct NewsEntry {
    const char* headline;  // XML text: entities stand escaped
    const char* plain;     // the same, as a reader sees it
    // When false, the feed and list show the headline without a link and the page route answers
    // 404.
    bool linked;
    const char* body;
};

// Order matters: moving an entry changes its page address, feed id and update time.
constexpr std::array<NewsEntry, 6> kEntries = {{
    {"Harbour festival opens on Saturday", "Harbour festival opens on Saturday", true,
     "Boats, music and food stalls along the quay from ten in the morning."},
    {"Storm warning for the coast tonight", "Storm warning for the coast tonight", false, ""},
    {"Lighthouse &amp; pier reopen after repairs", "Lighthouse & pier reopen after repairs", true,
     "Both are open to visitors again every day until sunset."},
    {"Ferry timetable changes next week", "Ferry timetable changes next week", true,
     "The first ferry of the day leaves half an hour earlier."},
    {"Local choir wins regional contest", "Local choir wins regional contest", true,
     "The choir sang three songs and took the first prize."},
    {"Market square gets new benches", "Market square gets new benches", true,
     "Twelve benches of local oak were set up this morning."},
}};

const QList<QPair<QByteArray, QByteArray>> kHtmlHeaders = {{"Content-Type", "text/html; charset=utf-8"}};

// Inserts both texts as they are, so callers must pass them already escaped, as headline is.
QByteArray page(const QByteArray& title, const QByteArray& text) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head>\n<body><h1>" + title + "</h1><p>" + text + "</p></body></html>\n";
}

QByteArray feed(const QByteArray& base) {
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
        "  <title>Kestrel Bay News</title>\n"
        "  <id>urn:demo:news</id>\n"
        "  <updated>2024-05-04T08:00:00Z</updated>\n";
    for (size_t i = 0; i < kEntries.size(); ++i) {
        const QByteArray number = QByteArray::number(qulonglong(i + 1));
        xml += "  <entry>\n    <title>" + QByteArray(kEntries[i].headline) + "</title>\n";
        if (kEntries[i].linked) {
            xml += "    <link rel=\"alternate\" type=\"text/html\" href=\"" + base + "/news/" + number +
                   ".html\"/>\n";
        }
        // Entry 3 gets the id urn:demo:news:3 and the hour 03; the literal 0 before the number
        // suits nine entries at most.
        xml += "    <id>urn:demo:news:" + number + "</id>\n    <updated>2024-05-04T0" + number +
               ":00:00Z</updated>\n  </entry>\n";
    }
    xml += "</feed>\n";
    return xml;
}

}  // namespace

QString newsHeadline(int number) {
    // Numbers start at 1, so with six entries 0 and 7 both give a null string.
    if (number < 1 || number > int(kEntries.size())) {
        return QString();
    }
    // Takes the unescaped form: number 3 gives "Lighthouse & pier reopen after repairs".
    return QString::fromUtf8(kEntries[size_t(number - 1)].plain);
}

void addNewsRoutes(LoopbackHttpServer& http) {
    http.route("/news.xml", [&http](const Request&, Connection& connection) {
        connection.respond(200, {{"Content-Type", "application/atom+xml; charset=utf-8"}},
                           feed(http.baseUrl()));
    });
    http.routePrefix("/news/", [](const Request& request, Connection& connection) {
        // sizeof counts the closing zero byte, hence the - 1: "/news/3.html" leaves "3.html".
        const QByteArray name = request.path.mid(qsizetype(sizeof "/news/" - 1));
        for (size_t i = 0; i < kEntries.size(); ++i) {
            // The whole name has to match, so "03.html" is refused, and so is "2.html", whose
            // entry has no link.
            if (kEntries[i].linked && name == QByteArray::number(qulonglong(i + 1)) + ".html") {
                connection.respond(200, kHtmlHeaders, page(kEntries[i].headline, kEntries[i].body));
                return;
            }
        }
        connection.respond(404, {{"Content-Type", "text/plain; charset=utf-8"}}, "No such news\n");
    });
    http.route("/news.html", [](const Request&, Connection& connection) {
        QByteArray list = "<ul>";
        for (size_t i = 0; i < kEntries.size(); ++i) {
            const QByteArray headline(kEntries[i].headline);
            // These links start at the server root, so they need no base address.
            list += kEntries[i].linked ? "<li><a href=\"/news/" + QByteArray::number(qulonglong(i + 1)) +
                                             ".html\">" + headline + "</a></li>"
                                       : "<li>" + headline + "</li>";
        }
        connection.respond(200, kHtmlHeaders, page("News", list + "</ul>"));
    });
    // This page is built once, when the route is added.
    http.route("/help.html", 200, kHtmlHeaders,
               page("Help",
                    "Swipe the wheel to choose a channel and tap its picture to play it. The alarm button "
                    "sets alarms and the sleep timer."));
}
