// Routes of the demo server for the movie player:
//   /media/clip.ogv   the video fixture media/clip.ogv (one second of Theora), read in byte ranges when
//                     the player asks for them; 404 when the fixture cannot be read
#pragma once

#include "tools/server/LoopbackHttpServer.h"

#include <QString>

inline constexpr const char* kMediaClipPath = "/media/clip.ogv";

// `fixtureDir` is the audio fixture folder; the media fixtures stand beside it, in "../media".
void addMediaRoutes(LoopbackHttpServer& http, const QString& fixtureDir);
