// The physical orientation of the device, as the system reports it, and its change notification.
// Nothing here turns the interface: views that follow the device listen for the notification.
#pragma once

#include <QString>

class DeviceOrientation {
public:
    enum Value {
        Unknown = 0,
        Portrait = 1,
        PortraitUpsideDown = 2,
        LandscapeLeft = 3,   // turned so that the bottom edge lies on the right
        LandscapeRight = 4,  // the bottom edge on the left
        FaceUp = 5,
        FaceDown = 6
    };

    // Posted on the default notification centre (object: the new value as an int) after every change.
    static const QString DidChangeNotification;

    // Portrait until the system reports another.
    static int current();
    // The system reports a new orientation (1 to 6; the executable's control input and tests call
    // this). False, changing nothing, for a value outside 1 to 6. The same value again posts nothing.
    static bool set(int orientation);
    static bool isLandscape(int orientation) { return orientation == LandscapeLeft || orientation == LandscapeRight; }
    static bool isPortrait(int orientation) { return orientation == Portrait || orientation == PortraitUpsideDown; }
};
