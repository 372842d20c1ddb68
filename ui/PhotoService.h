// The photo-sharing service as the gallery pages use it: the REST requests (path "/services/rest/" on
// the endpoint of the setting "Photo API Endpoint", with the key of "Photo API Key") and the image
// addresses on its static image host ("Photo Image Host", a pattern whose "%@" is the farm number).
//
// Answers come from outside: an element's `farm` and `server` must be digits only and its `id`,
// `primary` and `secret` letters and digits only, else no address is built from it. Built addresses
// are fetched only when they are http or https with a host (isFetchable).
#pragma once

#include "core/xml/XMLNode.h"

#include <QString>

class PhotoService {
public:
    QString apiKey;
    // "http://host:port", without the path; without it no request is built.
    QString endpoint;
    // "http://farm%@.host", "%@" the farm number.
    QString imageHost;

    // The current settings' values (empty without settings).
    static PhotoService fromSettings();

    bool hasEndpoint() const { return !endpoint.trimmed().isEmpty(); }
    // The endpoint, "/services/rest/?method=", the method, "&api_key=" the key, then "&name=value"
    // with the value percent-encoded. Empty without an endpoint.
    QString request(const QString& method, const QString& name, const QString& value) const;
    QString photoSetsRequest(const QString& userId) const;
    QString photoSetRequest(const QString& setId) const;
    QString publicPhotosRequest(const QString& userId) const;

    // The image address of an answer's element: the image host of its `farm` with the path filled
    // with its `server`, the attribute `idKey` and its `secret`; empty when one of them is missing or
    // malformed. `path` is one of the patterns below.
    static constexpr const char* kSetIconPath = "/%@/%@_%@_s.jpg";
    static constexpr const char* kThumbnailPath = "/%@/%@_%@_t.jpg";
    static constexpr const char* kLargePath = "/%@/%@_%@.jpg";
    QString imageAddress(const XMLNodePtr& element, const QString& idKey, const char* path) const;

    // Digits only, not empty.
    static bool isNumber(const QString& text);
    // ASCII letters and digits only, not empty.
    static bool isToken(const QString& text);
    // http or https with a host.
    static bool isFetchable(const QString& address);
};
