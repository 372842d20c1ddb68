#include "ViewFactory.h"

#include "core/Globals.h"

ViewFactory::~ViewFactory() {
    // The core does not keep the factory alive; it must not keep a dangling one either.
    if (Globals* g = Globals::shared(); g && g->viewFactory() == this) {
        g->setViewFactory(nullptr);
    }
}
