/*
 * Answers gallery requests from two sources: HTML and XML text read from fixture files, and PNG
 * pictures painted on request. Text goes through respondFixture, which reads the file anew and
 * writes the server's address into it; both image routes check the path first and then share
 * galleryPicture. Handlers that need the address keep a reference to the server they are
 * registered on, so it must outlive them.
 */
#include "GalleryRoutes.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QUrlQuery>

namespace {

using Request = LoopbackHttpServer::Request;
using Connection = LoopbackHttpServer::Connection;

// Bounds the memory a picture request can take: 1200 × 1200 pixels at 4 bytes each are 5,760,000
// bytes.
constexpr int kMaxSide = 1200;

const QList<QPair<QByteArray, QByteArray>> kTextHeaders = {{"Content-Type", "text/plain; charset=utf-8"}};
const QList<QPair<QByteArray, QByteArray>> kXmlHeaders = {{"Content-Type", "text/xml; charset=utf-8"}};
const QList<QPair<QByteArray, QByteArray>> kPngHeaders = {{"Content-Type", "image/png"}};

// The leading digits of a text; -1 when it has none.
int leadingNumber(const QByteArray& text) {
    // Stopping after nine digits keeps the value at or below 999999999, which fits an int. "12_ab"
    // gives 12, "x1" gives -1.
    qsizetype digits = 0;
    while (digits < text.size() && digits < 9 && text.at(digits) >= '0' && text.at(digits) <= '9') {
        ++digits;
    }
    return digits == 0 ? -1 : text.left(digits).toInt();
}

void respondFixture(Connection& connection, const QString& fixtureDir, const QString& name,
                    const QByteArray& baseUrl, const QList<QPair<QByteArray, QByteArray>>& headers) {
    const QByteArray body = galleryFixture(fixtureDir, name, baseUrl);
    if (body.isEmpty()) {
        connection.respond(500, kTextHeaders, "The gallery fixture is missing\n");
        return;
    }
    connection.respond(200, headers, body);
}

}  // namespace

QByteArray galleryFixture(const QString& fixtureDir, const QString& name, const QByteArray& baseUrl) {
    QFile file(QDir(fixtureDir).filePath(QStringLiteral("../gallery/") + name));
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    QByteArray body = file.readAll();
    body.replace("@BASE@", baseUrl);
    return body;
}

QByteArray galleryPicture(int width, int height, int number) {
    QImage image(width, height, QImage::Format_ARGB32);
    const QColor colour = QColor::fromHsv((number * 47) % 360, 170, 220);
    {
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, width, height);
        gradient.setColorAt(0, colour.darker(160));
        gradient.setColorAt(1, colour);
        // A new QImage holds uninitialised pixels; this opaque fill covers all of them.
        painter.fillRect(image.rect(), gradient);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void addGalleryRoutes(LoopbackHttpServer& http, const QString& fixtureDir) {
    for (const char* name : {"list.html", "mirror.html", "perspective.html"}) {
        const QString file = QString::fromLatin1(name);
        http.route(QByteArray("/gallery/") + name,
                   [&http, fixtureDir, file](const Request&, Connection& connection) {
                       // The address is asked for at request time, not when the route is added.
                       respondFixture(connection, fixtureDir, file, http.baseUrl(),
                                      {{"Content-Type", "text/html; charset=utf-8"}});
                   });
    }
    http.routePrefix("/gallery/image/", [](const Request& request, Connection& connection) {
        // WxH/N….png
        const QList<QByteArray> parts = request.path.mid(qsizetype(sizeof "/gallery/image/" - 1)).split('/');
        // value() gives an empty array for a missing index, so short paths get as far as the check
        // below. "320x240/7.png" yields the sizes 320 and 240 and the number 7.
        const QList<QByteArray> size = parts.value(0).split('x');
        bool wOk = false;
        bool hOk = false;
        const int width = size.value(0).toInt(&wOk);
        const int height = size.value(1).toInt(&hOk);
        const int number = leadingNumber(parts.value(1));
        // Has to come before galleryPicture, which checks nothing itself. Only the leading digits
        // count, so "7-large.png" is picture 7.
        if (parts.size() != 2 || size.size() != 2 || !wOk || !hOk || number < 0 || width < 1 || height < 1 ||
            width > kMaxSide || height > kMaxSide || !parts.value(1).endsWith(".png")) {
            connection.respond(404, kTextHeaders, "No such picture\n");
            return;
        }
        connection.respond(200, kPngHeaders, galleryPicture(width, height, number));
    });
    http.route(kGalleryRestPath, [&http, fixtureDir](const Request& request, Connection& connection) {
        const QUrlQuery query(QString::fromLatin1(request.query));
        const QString method = query.queryItemValue(QStringLiteral("method"));
        // Stays empty for an unknown method or set, which selects the failure answer below.
        QString name;
        if (method == QLatin1String("flickr.photosets.getList")) {
            name = QStringLiteral("rest-sets.xml");
        } else if (method == QLatin1String("flickr.photosets.getPhotos")) {
            const QString set = query.queryItemValue(QStringLiteral("photoset_id"));
            // The id becomes part of a file name, so only these two values are let through; 101
            // gives rest-photoset-101.xml.
            if (set == QLatin1String("101") || set == QLatin1String("102")) {
                name = QStringLiteral("rest-photoset-") + set + QStringLiteral(".xml");
            }
        } else if (method == QLatin1String("flickr.people.getPublicPhotos")) {
            name = QStringLiteral("rest-public.xml");
        }
        if (name.isEmpty()) {
            // The failure is told in the XML with HTTP status 200, so a client has to read the
            // stat attribute.
            connection.respond(200, kXmlHeaders,
                               "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n"
                               "<err code=\"1\" msg=\"Not found\" />\n</rsp>\n");
            return;
        }
        respondFixture(connection, fixtureDir, name, http.baseUrl(), kXmlHeaders);
    });
    http.routePrefix("/farm", [](const Request& request, Connection& connection) {
        // /farmF/S/I_X[_s|_t].jpg
        const QList<QByteArray> parts = request.path.split('/');
        // The leading slash makes an empty first part: "/farm1/7/42_ab_s.jpg" splits into "",
        // "farm1", "7" and "42_ab_s.jpg", hence four parts and index 3.
        const QByteArray file = parts.value(3);
        if (parts.size() != 4 || !file.endsWith(".jpg")) {
            connection.respond(404, kTextHeaders, "No such photo\n");
            return;
        }
        // Without ".jpg" the example becomes "42", "ab" and "s"; "42.jpg" has a single piece and
        // gets 404.
        const QList<QByteArray> pieces = file.chopped(4).split('_');
        const int id = leadingNumber(pieces.value(0));
        if (id < 0 || pieces.size() < 2) {
            connection.respond(404, kTextHeaders, "No such photo\n");
            return;
        }
        const QByteArray kind = pieces.size() > 2 ? pieces.value(2) : QByteArray();
        int width = id % 2 ? 600 : 800;
        int height = id % 2 ? 800 : 600;
        if (kind == "s") {
            width = height = 75;
        } else if (kind == "t") {
            width = 100;
            height = 75;
        }
        // The bytes are PNG despite the .jpg name, and the header says so. Using the id as picture
        // number gives all sizes of a photo the same hue.
        connection.respond(200, kPngHeaders, galleryPicture(width, height, id));
    });
}
