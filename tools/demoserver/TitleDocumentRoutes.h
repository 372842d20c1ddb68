// Routes of the demo server: see TitleDocumentRoutes.cpp.
#pragma once

#include "tools/server/LoopbackHttpServer.h"

#include <QString>

void addTitleDocumentRoutes(LoopbackHttpServer& http, const QString& fixtureDir, double rate);
