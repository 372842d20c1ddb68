#include "platform/net/CookieJar.h"

#include <QtDebug>

#include <curl/curl.h>

#include <array>
#include <mutex>

struct CookieJar::Share {
    CURLSH* handle = nullptr;
    // libcurl locks the share itself as well as the cookies: one mutex for each kind of data.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

namespace {

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    auto* locks = static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user);
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) {
        (*locks)[data].lock();
    }
}

void unlockShare(CURL*, curl_lock_data data, void* user) {
    auto* locks = static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user);
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) {
        (*locks)[data].unlock();
    }
}

}  // namespace

CookieJar::CookieJar() : _share(std::make_unique<Share>()) {
    // libcurl is set up before its first handle or share (once; the requests' setup counts its own).
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    _share->handle = curl_share_init();
    if (_share->handle == nullptr) {
        qWarning("cookie jar: libcurl could not make a share");
        return;
    }
    curl_share_setopt(_share->handle, CURLSHOPT_LOCKFUNC, lockShare);
    curl_share_setopt(_share->handle, CURLSHOPT_UNLOCKFUNC, unlockShare);
    curl_share_setopt(_share->handle, CURLSHOPT_USERDATA, &_share->locks);
    curl_share_setopt(_share->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

CookieJar::~CookieJar() {
    if (_share->handle != nullptr) {
        const CURLSHcode code = curl_share_cleanup(_share->handle);
        if (code != CURLSHE_OK) {
            qWarning("cookie jar: %s", curl_share_strerror(code));
        }
    }
}

bool CookieJar::valid() const {
    return _share->handle != nullptr;
}

void CookieJar::attach(void* easyHandle) const {
    auto* curl = static_cast<CURL*>(easyHandle);
    if (curl == nullptr || _share->handle == nullptr) {
        return;
    }
    curl_easy_setopt(curl, CURLOPT_SHARE, _share->handle);
    // An empty file name turns the cookie engine on without reading any file.
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
}
