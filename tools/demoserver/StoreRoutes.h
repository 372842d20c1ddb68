// Routes of the demo server for the store search page:
//   /WebObjects/MZStoreServices.woa/wa/wsSearch   the search answer: the JSON fixture store/search.json
//                    (ten tracks, whatever the query), its "@BASE@" replaced by this server's address
//   /store/artwork/WxH/N.png   a PNG of W × H pixels (1 to 600 each) in a colour of its own for N
//   /store/track/N.html        a small HTML page for a track
#pragma once

#include "tools/server/LoopbackHttpServer.h"

#include <QByteArray>
#include <QString>

inline constexpr const char* kStoreSearchPath = "/WebObjects/MZStoreServices.woa/wa/wsSearch";

// `fixtureDir` is the audio fixture folder; the store fixture stands beside it, in "../store".
void addStoreRoutes(LoopbackHttpServer& http, const QString& fixtureDir);

// The search answer with the addresses of this server (baseUrl "http://127.0.0.1:PORT"); empty when
// the fixture cannot be read.
QByteArray storeSearchAnswer(const QString& fixtureDir, const QByteArray& baseUrl);

// The PNG bytes of artwork `number` at that size.
QByteArray storeArtwork(int width, int height, int number);
