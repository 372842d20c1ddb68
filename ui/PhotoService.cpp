/*
 * Builds the service's REST request strings and the addresses of its images. The key, endpoint and
 * image host come from one reading of the settings, and the three named requests all pass through
 * the generic builder, so a service without an endpoint turns each of them into an empty string.
 * Image addresses take the opposite path: attributes of an XML answer are checked character by
 * character before they are put into the host and path patterns.
 */
#include "PhotoService.h"

#include "core/Globals.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Records.h"
#include "platform/views/Application.h"

#include <QUrl>

PhotoService PhotoService::fromSettings() {
    PhotoService service;
    if (Globals* g = Globals::shared()) {
        const QVariantMap settings = g->settings();
        service.apiKey = Records::text(settings.value(QStringLiteral("Photo API Key")));
        service.endpoint = Records::text(settings.value(QStringLiteral("Photo API Endpoint")));
        service.imageHost = Records::text(settings.value(QStringLiteral("Photo Image Host")));
    }
    return service;
}

QString PhotoService::request(const QString& method, const QString& name, const QString& value) const {
    if (!hasEndpoint()) {
        return QString();
    }
    QString base = endpoint.trimmed();
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    // Key and value are percent-encoded, so an "&" or "=" inside them cannot start another
    // parameter. Method and name go in as they are, so callers must pass plain literals.
    return format(QStringLiteral("%@/services/rest/?method=%@&api_key=%@&%@=%@"),
                  {base, method, PercentEncoding::encode(apiKey), name, PercentEncoding::encode(value)});
}

QString PhotoService::photoSetsRequest(const QString& userId) const {
    return request(QStringLiteral("flickr.photosets.getList"), QStringLiteral("user_id"), userId);
}

QString PhotoService::photoSetRequest(const QString& setId) const {
    return request(QStringLiteral("flickr.photosets.getPhotos"), QStringLiteral("photoset_id"), setId);
}

QString PhotoService::publicPhotosRequest(const QString& userId) const {
    return request(QStringLiteral("flickr.people.getPublicPhotos"), QStringLiteral("user_id"), userId);
}

QString PhotoService::imageAddress(const XMLNodePtr& element, const QString& idKey, const char* path) const {
    const QString farm = XMLNode::paramOf(element, QStringLiteral("farm")).value_or(QString());
    const QString server = XMLNode::paramOf(element, QStringLiteral("server")).value_or(QString());
    const QString id = XMLNode::paramOf(element, idKey).value_or(QString());
    const QString secret = XMLNode::paramOf(element, QStringLiteral("secret")).value_or(QString());
    // A missing attribute has become an empty string above, and both checks reject that too.
    if (!isNumber(farm) || !isNumber(server) || !isToken(id) || !isToken(secret) || imageHost.isEmpty()) {
        return QString();
    }
    const QString host = format(imageHost, {farm});
    return host + format(QString::fromLatin1(path), {server, id, secret});
}

bool PhotoService::isNumber(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        // Compared with the ASCII range because QChar::isDigit would also accept digits of other
        // scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

bool PhotoService::isToken(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (!letter && !(c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
            return false;
        }
    }
    return true;
}

bool PhotoService::isFetchable(const QString& address) {
    return Application::isOpenable(QUrl(address, QUrl::StrictMode));
}
