// Routes of the demo server for the web pages:
//   /links.html        one full-width row per kind of link, kLinkRowHeight pixels apart from the top:
//                      a plain page, a store link (itms:), a button that goes to a store address by
//                      script, a mail link, a phone link, a store referral link (on "localhost", so that
//                      it names the referral host of the demo bundle), a button that goes to a mail
//                      address by script, a button that goes to an unknown scheme by script, a slow page
//   /pages/plain.html  a small page
//   /referral/start    302 to /referral/hop, which 302s to /referral/end, a small page
//   /slow.html         a small page sent after `seconds` seconds (query, 0 to 30; 5 by default)
//   /share/NAME        a page that shows the query's text and link (NAME: facebook or twitter)
#pragma once

#include "tools/server/LoopbackHttpServer.h"

#include <QByteArray>
#include <QStringList>

inline constexpr int kLinkRowHeight = 40;

void addWebPageRoutes(LoopbackHttpServer& http);

// The ids of the rows of /links.html, top to bottom.
QStringList linkRowIds();
