/*
 * Plays the part of a channel's title document and of a banner ad page, with pictures generated on
 * request. The song number comes from the query or from a clock shared by the requests, and the
 * document's image links carry that number to the cover route, which turns it into a colour. The
 * banner page likewise passes its height on to the banner image route. Absolute links are built
 * from the request's Host header, so they lead back to the address the client used.
 */
#include "TitleDocumentRoutes.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QUrlQuery>

#include <memory>

// Title documents and album images for channels that poll what plays, and the audio ad server's
// midroll banner page:
//   /titles/now.xml[?every=S][&n=N]   <nowplaying> with artist, title, image_200, image_400 and
//                                     facebookLikeLink; the song number grows every S seconds (default
//                                     10, scaled by the rate) unless n fixes it
//   /titles/cover-N.png               a 64 x 64 picture whose colour tells N
//   /www/delivery/afr.php?...         a page with one banner image of 320 x 100 (h=H sets the height)
//   /titles/banner.png[?h=H]          that image
namespace {

// The buffer writes straight into bytes, which therefore has to outlive it.
QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QColor coverColour(int n) {
    // 47 and 360 share no factor, so neighbouring songs get clearly different hues: song 1 has hue
    // 47, song 2 hue 94.
    return QColor::fromHsv((n * 47) % 360, 200, 220);
}

QByteArray host(const LoopbackHttpServer::Request& request) {
    const QByteArray h = request.header("Host");
    return h.isEmpty() ? QByteArray("127.0.0.1") : h;
}

}  // namespace

void addTitleDocumentRoutes(LoopbackHttpServer& http, const QString& fixtureDir, double rate) {
    Q_UNUSED(fixtureDir);
    // Started once at registration and shared with the handler, so clients polling with the same
    // "every" see the same song at the same moment.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // A rate that isn't above 0 would stop the songs or run them backwards, so it falls back to
    // real time.
    const double pace = rate > 0 ? rate : 1;
    using Request = LoopbackHttpServer::Request;
    using Connection = LoopbackHttpServer::Connection;

    http.route("/titles/now.xml", [clock, pace](const Request& request, Connection& connection) {
        const QUrlQuery query(QString::fromLatin1(request.query));
        int n = query.queryItemValue(QStringLiteral("n")).toInt();
        // toInt gives 0 for a missing or unreadable n, so those cases follow the clock as well.
        if (n <= 0) {
            double every = query.queryItemValue(QStringLiteral("every")).toDouble();
            // Written as a negated test so that NaN is caught along with 0 and negative values;
            // this also keeps the division below from dividing by zero.
            if (!(every > 0)) every = 10;
            // With 25 s elapsed, pace 2 and every = 10, this is 1 + int(5.0) = 6. Numbering starts
            // at 1.
            n = 1 + int(double(clock->elapsed()) / 1000.0 * pace / every);
        }
        const QByteArray base = "http://" + host(request);
        const QByteArray number = QByteArray::number(n);
        // Both image links name the same cover path; the cover handler doesn't look at the query,
        // so "size=400" still gives the 64 x 64 picture.
        const QByteArray body =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nowplaying>\n"
            "  <song><artist>Demo Artist " + number + "</artist>\n"
            "  <title>Demo Song " + number + "</title></song>\n"
            "  <image_200>" + base + "/titles/cover-" + number + ".png</image_200>\n"
            "  <image_400>" + base + "/titles/cover-" + number + ".png?size=400</image_400>\n"
            "  <facebookLikeLink>" + base + "/like/" + number + "</facebookLikeLink>\n"
            "</nowplaying>\n";
        connection.respond(200, {{"Content-Type", "text/xml; charset=utf-8"}}, body);
    });

    http.routePrefix("/titles/cover-", [](const Request& request, Connection& connection) {
        const QByteArray path = request.path;
        if (path.endsWith(".png")) {
            // The prefix "/titles/cover-" is 14 characters and ".png" another 4, hence 18:
            // "/titles/cover-7.png" has 19, leaving the one character "7".
            const int n = path.mid(14, path.size() - 18).toInt();
            QImage image(64, 64, QImage::Format_ARGB32);
            image.fill(coverColour(n));
            connection.respond(200, {{"Content-Type", "image/png"}}, png(image));
            return;
        }
        connection.respond(404, {{"Content-Type", "text/plain"}}, "not here\n");
    });

    http.route("/www/delivery/afr.php", [](const Request& request, Connection& connection) {
        const QUrlQuery query(QString::fromLatin1(request.query));
        int h = query.queryItemValue(QStringLiteral("h")).toInt();
        if (h <= 0) h = 100;
        const QByteArray body = "<html><body><a href=\"http://" + host(request) + "/click\"><img src=\"/titles/banner.png?h=" +
                                QByteArray::number(h) + "\"></a></body></html>";
        connection.respond(200, {{"Content-Type", "text/html"}}, body);
    });

    http.route("/titles/banner.png", [](const Request& request, Connection& connection) {
        const QUrlQuery query(QString::fromLatin1(request.query));
        int h = query.queryItemValue(QStringLiteral("h")).toInt();
        // The upper limit keeps the image at no more than 320 x 2000 pixels, about 2.6 MB.
        if (h <= 0 || h > 2000) h = 100;
        QImage image(320, h, QImage::Format_ARGB32);
        image.fill(QColor(30, 120, 200));
        connection.respond(200, {{"Content-Type", "image/png"}}, png(image));
    });
}
