// Routes of the demo server: a stand-in for the statistics server, answering as it does with one line.
//   /registration/register.php      "hub-<n>\r\n", n counting the registrations from 1
//   /logging/stream.php             with action=streamlist (a start) "ev-<n>\n", n counting the starts
//                                   from 1; otherwise (a stop) "ok\n"
//   /logging/pushregistration.php   "ok\n"
// A logging request without "uid" is answered 400.
#pragma once

#include "tools/server/LoopbackHttpServer.h"

#include <QString>

void addStatisticsRoutes(LoopbackHttpServer& http, const QString& fixtureDir, double rate);
