// Routes of the demo server for the photo galleries:
//   /gallery/list.html, /gallery/mirror.html, /gallery/perspective.html   gallery pages from the
//                    fixtures in gallery/ ("@BASE@" replaced by this server's address): the list of the
//                    two galleries "Mirror" and "Perspective", and the galleries themselves
//   /gallery/image/WxH/N.png   a PNG of W × H pixels (1 to 1200 each) in a colour of its own for N
//   /services/rest/  the photo-sharing service's answers: method=flickr.photosets.getList (the sets),
//                    flickr.photosets.getPhotos with photoset_id 101 or 102, flickr.people.getPublicPhotos
//   /farmF/S/I_X_s.jpg, I_X_t.jpg, I_X.jpg   the service's images (PNG bytes): 75 × 75, 100 × 75, and
//                    800 × 600 for an even id, 600 × 800 for an odd one
#pragma once

#include "tools/server/LoopbackHttpServer.h"

#include <QByteArray>
#include <QString>

inline constexpr const char* kGalleryRestPath = "/services/rest/";

// `fixtureDir` is the audio fixture folder; the gallery fixtures stand beside it, in "../gallery".
void addGalleryRoutes(LoopbackHttpServer& http, const QString& fixtureDir);

// A fixture of the gallery folder with "@BASE@" replaced; empty when it cannot be read.
QByteArray galleryFixture(const QString& fixtureDir, const QString& name, const QByteArray& baseUrl);

// The PNG bytes of picture `number` at that size: a colour of its own, darker at the left and top.
QByteArray galleryPicture(int width, int height, int number);
