// Cookies that several requests share: what an answer sets, later requests with the same jar send back
// (libcurl's cookie engine over a share handle). Requests on any number of threads may use one jar at
// the same time; the share is locked around every use. Cookies live in memory only, for the jar's life.
#pragma once

#include <memory>

class CookieJar {
public:
    CookieJar();
    ~CookieJar();
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    // False when libcurl could not make the share; requests with such a jar keep no cookies.
    bool valid() const;

    // Attaches a libcurl easy handle (a CURL*) to the jar and turns its cookie engine on. The handle
    // must be cleaned up before the jar goes. Private to platform/net.
    void attach(void* easyHandle) const;

private:
    struct Share;
    std::unique_ptr<Share> _share;
};
