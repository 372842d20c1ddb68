/*
 * Answers the registration and logging requests with a line of text. Both counters live in shared
 * atomics that the handlers capture, so they outlast addStatisticsRoutes, and requests handled at
 * the same time still get different numbers. The logging handlers first go through
 * refuseWithoutUid, and a request it refuses is neither counted nor acknowledged.
 */
#include "StatisticsRoutes.h"

#include <QUrlQuery>

#include <atomic>
#include <memory>

namespace {

using Request = LoopbackHttpServer::Request;
using Connection = LoopbackHttpServer::Connection;

const QList<QPair<QByteArray, QByteArray>> kTextHeaders = {{"Content-Type", "text/plain; charset=utf-8"}};

QUrlQuery queryOf(const Request& request) {
    return QUrlQuery(QString::fromLatin1(request.query));
}

// The logging routes need the installation's id.
bool refuseWithoutUid(const Request& request, Connection& connection) {
    // queryItemValue gives an empty string for a missing key, so "uid=" and no uid at all are both
    // refused.
    if (!queryOf(request).queryItemValue(QStringLiteral("uid")).isEmpty()) {
        return false;
    }
    // The answer is sent here, so a caller that gets true must return without responding again.
    connection.respond(400, kTextHeaders, "uid missing\n");
    return true;
}

}  // namespace

void addStatisticsRoutes(LoopbackHttpServer& http, const QString& fixtureDir, double rate) {
    Q_UNUSED(fixtureDir);
    Q_UNUSED(rate);
    auto registrations = std::make_shared<std::atomic<int>>(0);
    auto starts = std::make_shared<std::atomic<int>>(0);

    http.route("/registration/register.php", [registrations](const Request&, Connection& connection) {
        // Increments before reading, so the first registration gets hub-1.
        const int number = ++*registrations;
        connection.respond(200, kTextHeaders, "hub-" + QByteArray::number(number) + "\r\n");
    });
    http.route("/logging/stream.php", [starts](const Request& request, Connection& connection) {
        if (refuseWithoutUid(request, connection)) {
            return;
        }
        if (queryOf(request).queryItemValue(QStringLiteral("action")) == QLatin1String("streamlist")) {
            // Reached after the uid check, so a refused start uses up no number.
            const int number = ++*starts;
            connection.respond(200, kTextHeaders, "ev-" + QByteArray::number(number) + "\n");
        } else {
            connection.respond(200, kTextHeaders, "ok\n");
        }
    });
    http.route("/logging/pushregistration.php", [](const Request& request, Connection& connection) {
        if (refuseWithoutUid(request, connection)) {
            return;
        }
        connection.respond(200, kTextHeaders, "ok\n");
    });
}
