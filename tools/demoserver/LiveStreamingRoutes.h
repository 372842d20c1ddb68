// Routes of the demo server: see LiveStreamingRoutes.cpp.
#pragma once

#include "tools/server/LoopbackHttpServer.h"

#include <QString>

void addLiveStreamingRoutes(LoopbackHttpServer& http, const QString& fixtureDir, double rate);
