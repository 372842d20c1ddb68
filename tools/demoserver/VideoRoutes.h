// Routes of the demo server for the video pages (the "Video Site" is this server's address):
//   /search/TEXT/1?af=1   the search page: the fixture video/search.html, whatever the text, its "@BASE@"
//                         replaced by this server's address
//   /video/icon/N.png     a row picture of 120 × 90 pixels in a colour of its own for N
//   /video/N              a result page whose "<embed … href=" points at /media/clip.ogv (N digits)
//   /video/gone           a result page without a player
#pragma once

#include "tools/server/LoopbackHttpServer.h"

#include <QByteArray>
#include <QString>

// `fixtureDir` is the audio fixture folder; the video fixtures stand beside it, in "../video".
void addVideoRoutes(LoopbackHttpServer& http, const QString& fixtureDir);

// A video fixture ("search.html", "result.html", "noembed.html") with the addresses of this server
// (baseUrl "http://127.0.0.1:PORT"); empty when it cannot be read.
QByteArray videoFixture(const QString& fixtureDir, const QString& name, const QByteArray& baseUrl);
