// An event delivered to controllers: touches, motion or a remote-control button.
#pragma once

#include <QMetaType>

// Carries an event's kind and detail as plain ints, with the enums naming their values; a default
// event is a touch without a subtype. The metatype declaration lets a QVariant hold it.
struct Event {
    enum Type { Touches = 0, Motion = 1, RemoteControl = 2 };
    enum Subtype {
        None = 0,
        RemoteControlPlay = 100,
        RemoteControlPause = 101,
        RemoteControlStop = 102,
        RemoteControlTogglePlayPause = 103,
        RemoteControlNextTrack = 104,
        RemoteControlPreviousTrack = 105,
        RemoteControlBeginSeekingBackward = 106,
        RemoteControlEndSeekingBackward = 107,
        RemoteControlBeginSeekingForward = 108,
        RemoteControlEndSeekingForward = 109
    };
    int type = 0;
    int subtype = 0;
};
Q_DECLARE_METATYPE(Event)
