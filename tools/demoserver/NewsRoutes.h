// Routes of the demo server: a news feed and the pages it links to, and a help page.
//   /news.xml        an Atom feed of six entries; the second has no link, the others link to
//                    /news/N.html on this server (N the entry's number)
//   /news/N.html     a small HTML page for each linked entry (N = 1, 3, 4, 5, 6); 404 for any other
//   /news.html       the headlines as a page, the linked ones linking to their pages
//   /help.html       a small HTML help page
#pragma once

#include "tools/server/LoopbackHttpServer.h"

#include <QString>
#include <QStringList>

void addNewsRoutes(LoopbackHttpServer& http);

// The headline of entry `number` (1 to 6) of the feed.
QString newsHeadline(int number);
