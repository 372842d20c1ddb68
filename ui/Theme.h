// The look of lists, bars and pages, installed by the edition's main view (Globals::setTheme).
#pragma once

#include <QRect>

class Theme {
public:
    virtual ~Theme() = default;
    // Where the edition wants its banner ads, in window points; empty for none.
    virtual QRect adArea() const { return QRect(); }
};
