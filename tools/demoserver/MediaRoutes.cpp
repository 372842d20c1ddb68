/*
 * Serves one video clip that lies beside the audio fixtures, opening it afresh for each request.
 */
#include "tools/demoserver/MediaRoutes.h"

#include <QDir>
#include <QFile>

using Request = LoopbackHttpServer::Request;
using Connection = LoopbackHttpServer::Connection;

void addMediaRoutes(LoopbackHttpServer& http, const QString& fixtureDir) {
    const QString path = QDir(fixtureDir).filePath(QStringLiteral("../media/clip.ogv"));
    http.route(kMediaClipPath, [path](const Request& request, Connection& connection) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            connection.respond(404, {{"Content-Type", "text/plain; charset=utf-8"}}, "No clip\n");
            return;
        }
        // The whole file is read even when a part is wanted; the request is passed along so the
        // range can be taken from it.
        connection.respondRanged(request, 200, {{"Content-Type", "video/ogg"}}, file.readAll());
    });
}
