/*
 * Keeps handlers by context object and name and calls the matching ones from post(). post() copies
 * the matches under the lock and calls them outside it, so a handler may post, add or remove
 * observers without disturbing the loop. Removal clears a flag shared with such copies, which
 * post() checks before each call.
 */
#include "NotificationCenter.h"

#include <algorithm>

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

// Called with the mutex held. A context is listed once, however many names it observes.
void NotificationCenter::watch(QObject* context) {
    if (std::find(_watched.begin(), _watched.end(), context) != _watched.end()) {
        return;
    }
    _watched.push_back(context);
    // The connection captures the centre itself, which must therefore outlive its contexts.
    QObject::connect(context, &QObject::destroyed, [this, context]() { removeObserver(context); });
}

void NotificationCenter::addObserver(QObject* context, const QString& name, Handler handler) {
    if (!context || !handler) {
        return;
    }
    std::lock_guard lock(_mutex);
    watch(context);
    // Adding the same context and name twice makes two entries, and both are called.
    _entries.push_back(Entry{context, name, std::make_shared<Handler>(std::move(handler)),
                             std::make_shared<bool>(true)});
}

void NotificationCenter::removeObserver(QObject* context) {
    std::lock_guard lock(_mutex);
    // Flags are cleared before the entries go, because a post in progress may still hold copies of
    // them.
    for (Entry& e : _entries) {
        if (e.context == context) {
            *e.alive = false;
        }
    }
    std::erase_if(_entries, [context](const Entry& e) { return e.context == context; });
    std::erase(_watched, context);
}

void NotificationCenter::removeObserver(QObject* context, const QString& name) {
    std::lock_guard lock(_mutex);
    for (Entry& e : _entries) {
        if (e.context == context && e.name == name) {
            *e.alive = false;
        }
    }
    // The context stays watched, as it may observe other names.
    std::erase_if(_entries, [&](const Entry& e) { return e.context == context && e.name == name; });
}

void NotificationCenter::post(const QString& name, const QVariant& object) {
    std::vector<std::pair<std::shared_ptr<Handler>, std::shared_ptr<bool>>> targets;
    std::shared_ptr<Tap> tap;
    {
        std::lock_guard lock(_mutex);
        // The copied pointer keeps the tap alive during its call, even if setTap() replaces it
        // meanwhile.
        tap = _tap;
        for (const Entry& e : _entries) {
            if (e.name == name) {
                targets.emplace_back(e.handler, e.alive);
            }
        }
    }
    if (tap && *tap) {
        (*tap)(name, object);
    }
    for (auto& [handler, alive] : targets) {
        bool stillThere;
        {
            // The lock covers only the reading of the flag; a handler already started runs to its
            // end.
            std::lock_guard lock(_mutex);
            stillThere = *alive;
        }
        if (stillThere) {
            (*handler)(object);
        }
    }
}

void NotificationCenter::setTap(Tap tap) {
    std::lock_guard lock(_mutex);
    _tap = tap ? std::make_shared<Tap>(std::move(tap)) : nullptr;
}
