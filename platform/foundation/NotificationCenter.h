// Named notifications with one object, delivered synchronously on the posting thread.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class NotificationCenter {
public:
    using Handler = std::function<void(const QVariant& object)>;
    using Tap = std::function<void(const QString& name, const QVariant& object)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The observer is removed when the context object is destroyed. Handlers run on the posting thread;
    // one that touches views and may be reached from another thread hops to the main thread itself.
    void addObserver(QObject* context, const QString& name, Handler handler);
    void removeObserver(QObject* context);
    void removeObserver(QObject* context, const QString& name);

    // Delivers to every observer of the name registered when the post starts, in the order they were
    // added; an observer removed meanwhile is skipped.
    void post(const QString& name, const QVariant& object = QVariant());

    // Sees every post before the observers do (the event writer of the executable).
    void setTap(Tap tap);

private:
    struct Entry {
        QObject* context;
        QString name;
        std::shared_ptr<Handler> handler;
        std::shared_ptr<bool> alive;
    };
    void watch(QObject* context);

    std::recursive_mutex _mutex;
    std::vector<Entry> _entries;
    std::vector<QObject*> _watched;
    std::shared_ptr<Tap> _tap;
};
