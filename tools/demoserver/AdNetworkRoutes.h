// Routes of the demo server for a fake ad network, all on this server (nothing it answers points away
// from 127.0.0.1):
//   /map/engine/sdk?…&sid=SID   the ad reply for the ad space SID: the file SID.json of the reply
//                    folder (tools/demoserver/ads), "@BASE@" in it replaced by this server's address and
//                    "@REQ@" by the request's number. A file holding a JSON object whose only key is
//                    "rotate" answers the replies of that list in turn, one per request. The space
//                    "stall" answers after kAdStallSeconds (other requests go on meanwhile). A SID that
//                    is not a plain name (letters, digits, "-", "_"), or has no file, gets 404 with a
//                    JSON reply whose status is "error".
//   /map/engine/adnotification   play reports: 200 and a short text, whatever the query
//   /site/           the maker's site (the ads' base address); /site/landing.html a landing page that
//                    links back; /site/close a small page (the client intercepts the close link)
//                    /site/companion.html the audio ad's companion banner: a 300 × 250 block in one
//                    colour with a headline, sized by its own content (no viewport, no image)
//   /vast/NAME       the VAST 2.0 document NAME of the VAST folder (tools/demoserver/vast, beside the
//                    reply folder), "@BASE@" in it replaced by this server's address
//   /media/NAME      the media file NAME of the audio fixtures or, failing that, of the media fixtures
//                    beside them ("../media"), with its Content-Type, in byte ranges when asked for;
//                    only known media extensions; /media/missing.mp3 always answers 404
//   /t/EVENT         a tracking pixel: 200 with a 1 × 1 GIF, whatever the event name
//   /adnetwork/log   the requests above, in order, as plain text: one line per request, the method
//                    and target, then tab-separated "User-Agent: …" and "Cookie: …" (empty when absent)
// NAME and EVENT are plain file names (isPlainAdFileName); any other, or one with no file, gets 404.
// Every answer of the routes above (not the log) to a request without the cookie kAdCookieName sets it,
// "adnet=N; Path=/", N counting the clients that got one (1 for the first).
//
// Demo ad spaces (their commands use the command domain kAdCommandDomain):
//   demo-splash   a splash of 3 s, a full-screen page in one colour with a headline
//   demo-banner   two 320 × 50 banners in turn, the first "expandable": the expand link (id "expand",
//                 x 0 to 270) expands to 320 × 250, the close control (id "close", x 270 to 320)
//                 closes, the expanded part links to /site/landing.html; the second links to
//                 /site/landing.html over its whole area
//   fail-status   status "error"; no-ad: layout height 1; not-json: a body that is not JSON;
//   empty         an empty body; array: a JSON array; stall: a banner, 5 s late
//   demo-preroll  a preroll configuration ("<!-- adconf -->") naming /vast/wrapper.xml, a wrapper with
//                 its own impression and start/complete tracking (/t/wrapper-…) around
//                 /vast/inline.xml: 5 s of a 1 kHz tone (/media/tone1k-5s.mp3) with an impression, the
//                 five progress events and a click (/t/…) and the companion /site/companion.html;
//                 closeable, no gap, at most 30 s
//   demo-preroll-404  the same kind of configuration naming /vast/inline-404.xml, whose media is
//                 /media/missing.mp3 (404)
#pragma once

#include "tools/server/LoopbackHttpServer.h"

#include <QByteArray>
#include <QString>

inline constexpr const char* kAdRequestPath = "/map/engine/sdk";
inline constexpr const char* kAdLogPath = "/adnetwork/log";
inline constexpr const char* kAdCommandDomain = "cmd.localhost";
inline constexpr const char* kAdCookieName = "adnet";
inline constexpr double kAdStallSeconds = 5;
inline constexpr const char* kAdVastPrefix = "/vast/";
inline constexpr const char* kAdMediaPrefix = "/media/";
inline constexpr const char* kAdTrackingPrefix = "/t/";
inline constexpr const char* kAdMissingMediaPath = "/media/missing.mp3";

// The folder of the replies in the source tree.
QString adReplyDir();

// The VAST documents are read from the folder "vast" beside replyDir; the media from fixtureDir (the
// audio fixtures) and "../media" beside it.
void addAdNetworkRoutes(LoopbackHttpServer& http, const QString& replyDir = adReplyDir(),
                        const QString& fixtureDir = QStringLiteral(BRINTAVELO_FIXTURE_DIR));

// Whether an ad-space id may name a reply file: 1 to 64 letters, digits, "-" and "_".
bool isPlainAdSpaceId(const QString& sid);

// Whether a name may name a VAST document, a media file or a tracking event: 1 to 64 letters, digits,
// "-", "_" and ".", not beginning with ".".
bool isPlainAdFileName(const QByteArray& name);

// Whether a Cookie header value carries the ad network's cookie.
bool hasAdNetworkCookie(const QByteArray& cookieHeader);
