/*
 * Serves video pages from HTML fixtures and row pictures drawn by storeArtwork. The page handlers
 * go through respondFixture, which loads the file with videoFixture, fills in the server's address
 * and answers 500 if nothing could be read. The text searched for and the video's number don't
 * change the page; the number only has to be made of digits.
 */
#include "VideoRoutes.h"

#include "tools/demoserver/StoreRoutes.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

using Request = LoopbackHttpServer::Request;
using Connection = LoopbackHttpServer::Connection;

const QList<QPair<QByteArray, QByteArray>> kTextHeaders = {{"Content-Type", "text/plain; charset=utf-8"}};
const QList<QPair<QByteArray, QByteArray>> kHtmlHeaders = {{"Content-Type", "text/html; charset=utf-8"}};

bool allDigits(const QByteArray& text) {
    // Nine digits at most, because 999999999 still fits an int while ten digits may not; this lets
    // the icon handler call toInt without checking it. The empty text is refused explicitly, since
    // all_of is true for it.
    return !text.isEmpty() && text.size() <= 9 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void respondFixture(LoopbackHttpServer& http, const QString& fixtureDir, const QString& name,
                    Connection& connection) {
    const QByteArray page = videoFixture(fixtureDir, name, http.baseUrl());
    if (page.isEmpty()) {
        connection.respond(500, kTextHeaders, "The video fixture is missing\n");
        return;
    }
    connection.respond(200, kHtmlHeaders, page);
}

}  // namespace

QByteArray videoFixture(const QString& fixtureDir, const QString& name, const QByteArray& baseUrl) {
    QFile file(QDir(fixtureDir).filePath(QStringLiteral("../video/") + name));
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    QByteArray page = file.readAll();
    // The fixture carries a marker instead of an address because the port can differ from run to
    // run.
    page.replace("@BASE@", baseUrl);
    return page;
}

void addVideoRoutes(LoopbackHttpServer& http, const QString& fixtureDir) {
    http.routePrefix("/search/", [&http, fixtureDir](const Request&, Connection& connection) {
        respondFixture(http, fixtureDir, QStringLiteral("search.html"), connection);
    });
    http.routePrefix("/video/icon/", [](const Request& request, Connection& connection) {
        const QByteArray name = request.path.mid(qsizetype(sizeof "/video/icon/" - 1));
        // chopped(4) needs at least four characters, which the ".png" test ahead of it guarantees.
        if (!name.endsWith(".png") || !allDigits(name.chopped(4))) {
            connection.respond(404, kTextHeaders, "No such picture\n");
            return;
        }
        // Number 3 gives a 120 x 90 picture of hue 111 with a disc 30 pixels across.
        connection.respond(200, {{"Content-Type", "image/png"}},
                           storeArtwork(120, 90, name.chopped(4).toInt()));
    });
    // "gone" isn't a number, so the "/video/" handler below would answer it with 404; it needs
    // this route of its own. The same holds for the paths under "/video/icon/".
    http.route("/video/gone", [&http, fixtureDir](const Request&, Connection& connection) {
        respondFixture(http, fixtureDir, QStringLiteral("noembed.html"), connection);
    });
    http.routePrefix("/video/", [&http, fixtureDir](const Request& request, Connection& connection) {
        if (!allDigits(request.path.mid(qsizetype(sizeof "/video/" - 1)))) {
            connection.respond(404, kTextHeaders, "No such video\n");
            return;
        }
        respondFixture(http, fixtureDir, QStringLiteral("result.html"), connection);
    });
}
