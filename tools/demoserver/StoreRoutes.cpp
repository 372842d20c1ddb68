/*
 * Serves a canned store search answer and makes up the pictures and track pages that go with it.
 * The search handler reads the JSON fixture again for each request and puts the server's own
 * address into it. Pictures are drawn on demand from the numbers in the path, so no image files
 * are needed. Paths that don't parse get 404, while an unreadable fixture gets 500.
 */
#include "StoreRoutes.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPainter>

#include <algorithm>

namespace {

using Request = LoopbackHttpServer::Request;
using Connection = LoopbackHttpServer::Connection;

// Bounds the memory one request can ask for: 600 x 600 pixels at 4 bytes are about 1.4 MB.
constexpr int kMaxArtworkSide = 600;

const QList<QPair<QByteArray, QByteArray>> kTextHeaders = {{"Content-Type", "text/plain; charset=utf-8"}};

}  // namespace

QByteArray storeSearchAnswer(const QString& fixtureDir, const QByteArray& baseUrl) {
    QFile file(QDir(fixtureDir).filePath(QStringLiteral("../store/search.json")));
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    QByteArray answer = file.readAll();
    // Replaces each occurrence of the marker, not just the first.
    answer.replace("@BASE@", baseUrl);
    return answer;
}

QByteArray storeArtwork(int width, int height, int number) {
    QImage image(width, height, QImage::Format_ARGB32);
    // 37 shares no factor with 360, so 360 consecutive numbers get different hues; number 4 gives
    // hue 148.
    image.fill(QColor::fromHsv((number * 37) % 360, 160, 210));
    {
        // A white disc in the middle (no text: the server runs without a font system).
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        // For 100 x 60 the side is 60 / 3 = 20, and the disc's square starts at (40, 20).
        const int side = std::min(width, height) / 3;
        painter.drawEllipse(QRect((width - side) / 2, (height - side) / 2, side, side));
    }
    // The painter's block has closed by now, so painting has ended before the image is encoded.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void addStoreRoutes(LoopbackHttpServer& http, const QString& fixtureDir) {
    // The handler keeps a reference to http, which must therefore outlive it; fixtureDir is
    // copied.
    http.route(kStoreSearchPath, [&http, fixtureDir](const Request&, Connection& connection) {
        const QByteArray answer = storeSearchAnswer(fixtureDir, http.baseUrl());
        // An empty fixture file counts as missing too.
        if (answer.isEmpty()) {
            connection.respond(500, kTextHeaders, "The store fixture is missing\n");
            return;
        }
        connection.respond(200, {{"Content-Type", "text/javascript; charset=utf-8"}}, answer);
    });
    http.routePrefix("/store/artwork/", [](const Request& request, Connection& connection) {
        // WxH/N.png
        const QList<QByteArray> parts = request.path.mid(qsizetype(sizeof "/store/artwork/" - 1)).split('/');
        // value() gives an empty array for an index out of range, so a short path fails the checks
        // below instead of reading past the list. "100x60/4.png" yields width 100, height 60 and
        // number 4.
        const QList<QByteArray> size = parts.value(0).split('x');
        const QByteArray name = parts.value(1);
        bool wOk = false;
        bool hOk = false;
        bool nOk = false;
        const int width = size.value(0).toInt(&wOk);
        const int height = size.value(1).toInt(&hOk);
        // Without the ".png" ending nOk stays false, which leads to the 404.
        const int number = name.endsWith(".png") ? name.chopped(4).toInt(&nOk) : 0;
        if (parts.size() != 2 || size.size() != 2 || !wOk || !hOk || !nOk || width < 1 || height < 1 ||
            width > kMaxArtworkSide || height > kMaxArtworkSide) {
            connection.respond(404, kTextHeaders, "No such artwork\n");
            return;
        }
        connection.respond(200, {{"Content-Type", "image/png"}}, storeArtwork(width, height, number));
    });
    http.routePrefix("/store/track/", [](const Request& request, Connection& connection) {
        // sizeof counts the terminating zero, hence the - 1; "/store/track/12.html" leaves
        // "12.html".
        const QByteArray name = request.path.mid(qsizetype(sizeof "/store/track/" - 1));
        bool ok = false;
        const int number = name.endsWith(".html") ? name.chopped(5).toInt(&ok) : 0;
        if (!ok) {
            connection.respond(404, kTextHeaders, "No such track\n");
            return;
        }
        const QByteArray title = "Track " + QByteArray::number(number);
        connection.respond(200, {{"Content-Type", "text/html; charset=utf-8"}},
                           "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                               "</title></head>\n<body><h1>" + title + "</h1></body></html>\n");
    });
}
