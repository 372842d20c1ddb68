/*
 * Turns changes made inside an animate() call into animations and paints them as the clock moves.
 * animate() pushes a block with its options, runs the changes and pops it; a setter called
 * meanwhile reads the innermost block, ends the value's previous animation and hands start, end
 * and two callbacks to the one Driver. The Driver keeps a record of each animation, paints its
 * value on every tick and settles it when its time is up. Records and the animate() call hold a
 * shared group, and the completion is scheduled when the last hold is released.
 */
#include "Animator.h"

#include "View.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QMetaProperty>
#include <QPalette>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

namespace {

// An animation's QVariantAnimation runs from 0 to this many units over one pass.
constexpr int Units = 1000000;
constexpr int FrameMilliseconds = 16;

// Dynamic properties on the widget: the model frame while a frame animation runs, the model
// transform, and the transform painted at the moment. Without a valid frame or painted transform
// the readers fall back to the geometry or the model transform.
const char* const FrameProperty = "_animatorFrame";
const char* const TransformProperty = "_animatorTransform";
const char* const PaintedTransformProperty = "_animatorPaintedTransform";

const QByteArray FrameKey("frame");
const QByteArray AlphaKey("alpha");
const QByteArray BackgroundColorKey("backgroundColor");
const QByteArray TransformKey("transform");

// The prefix keeps an object's own property apart from the built-in keys: a property named "alpha"
// gets the key "property:alpha" and cannot replace the view's alpha animation.
QByteArray propertyKey(const QByteArray& property) {
    return QByteArrayLiteral("property:") + property;
}

// What one animate() call animated, for its completion.
struct Group {
    Animator::Completion completion;
    QPointer<QObject> context;
    bool hasContext = false;
    // Objects changed in the block, animated or not, with duplicates possible; without a context
    // they decide whether the completion is still called.
    std::vector<QPointer<QObject>> targets;
    int open = 1;  // the animate() call holds one until its changes are made
    bool finished = true;
    // Used only by blocks that do not animate; otherwise the delay is part of the records' times.
    double completionDelay = 0;
};

struct Block {
    Animator::Options options;
    std::shared_ptr<Group> group;

    // A zero, negative, NaN or infinite duration makes the setters apply their changes at once.
    bool animated() const { return options.duration > 0 && std::isfinite(options.duration); }
    void track(QObject* target) const { group->targets.emplace_back(target); }
};

// The animate() calls in progress, innermost last. Main thread only.
std::vector<Block>& blocks() {
    static std::vector<Block> b;
    return b;
}

struct Record {
    QPointer<QObject> target;
    // Only compared by address, never dereferenced.
    const QObject* targetId = nullptr;
    QByteArray key;
    QPointer<QVariantAnimation> animation;
    // In clock seconds: start includes the delay, pass is the length of one run in one direction,
    // and end lies after all passes.
    double start = 0;
    double pass = 0;
    double end = 0;
    bool autoreverses = false;
    std::shared_ptr<Group> group;
    std::function<void(const QVariant&)> paint;
    std::function<void()> settle;  // painted value = model value
    int startWakeUp = 0;
    int endWakeUp = 0;
};

QRect rounded(const QRectF& r) {
    return QRect(int(std::lround(r.x())), int(std::lround(r.y())), int(std::lround(r.width())),
                 int(std::lround(r.height())));
}

// Affine transforms move by their scale, rotation and translation; others element by element.
QVariant interpolateTransform(const QTransform& from, const QTransform& to, qreal progress) {
    auto mix = [progress](double a, double b) { return a + (b - a) * progress; };
    if (from.isAffine() && to.isAffine()) {
        struct Parts {
            double sx, sy, angle, dx, dy;
        };
        // Reads the matrix as a scale followed by a rotation: the first row gives sx and the
        // angle, and the determinant divided by sx gives sy, so a mirrored transform gets a
        // negative sy. With sx at 0 that division is impossible and m22 stands in.
        auto parts = [](const QTransform& t) {
            const double sx = std::hypot(t.m11(), t.m12());
            const double angle = std::atan2(t.m12(), t.m11());
            const double sy = sx > 0 ? (t.m11() * t.m22() - t.m12() * t.m21()) / sx : t.m22();
            return Parts{sx, sy, angle, t.dx(), t.dy()};
        };
        const Parts a = parts(from);
        const Parts b = parts(to);
        // Takes the shorter way round: from 170 to -170 degrees the raw difference is -340, which
        // becomes +20, so the turn passes through 180 instead of going nearly full circle
        // backwards.
        double turn = b.angle - a.angle;
        if (turn > std::numbers::pi) {
            turn -= 2 * std::numbers::pi;
        } else if (turn < -std::numbers::pi) {
            turn += 2 * std::numbers::pi;
        }
        const double angle = a.angle + turn * progress;
        const double sx = mix(a.sx, b.sx);
        const double sy = mix(a.sy, b.sy);
        return QVariant::fromValue(QTransform(sx * std::cos(angle), sx * std::sin(angle),
                                              -sy * std::sin(angle), sy * std::cos(angle), mix(a.dx, b.dx),
                                              mix(a.dy, b.dy)));
    }
    return QVariant::fromValue(
        QTransform(mix(from.m11(), to.m11()), mix(from.m12(), to.m12()), mix(from.m13(), to.m13()),
                   mix(from.m21(), to.m21()), mix(from.m22(), to.m22()), mix(from.m23(), to.m23()),
                   mix(from.m31(), to.m31()), mix(from.m32(), to.m32()), mix(from.m33(), to.m33())));
}

// Paints an alpha through an opacity effect made on first need and removed at full opacity;
// paintedAlpha() reads its absence as 1. The view owns the effect and deletes it on removal, so no
// pointer to it may be kept.
void setPaintedAlpha(QWidget* view, double alpha) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (alpha >= 1) {
        // Fully opaque needs no effect; keeping one would nest it with the effects of fading
        // subviews, which Qt cannot paint.
        if (effect) {
            view->setGraphicsEffect(nullptr);
        }
        return;
    }
    if (!effect) {
        if (view->graphicsEffect()) {
            return;  // another effect: no room for an opacity
        }
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::clamp(alpha, 0.0, 1.0));
}

void setPaintedBackgroundColor(QWidget* view, const QColor& color) {
    QPalette palette = view->palette();
    palette.setColor(view->backgroundRole(), color);
    view->setPalette(palette);
    // A fully transparent colour turns the filling off, which paintedBackgroundColor() reads back
    // as transparent.
    view->setAutoFillBackground(color.alpha() > 0);
    view->update();
}

void setPaintedTransform(QWidget* view, const QVariant& transform) {
    view->setProperty(PaintedTransformProperty, transform);
    view->update();
}

// Keeps the running animations and paints them on every frame.
class Driver : public QObject {
public:
    static Driver& instance() {
        // The driver is a child of the application object and dies with it; the QPointer then
        // turns null, so a later call makes a new driver instead of using a dangling one.
        static QPointer<Driver> driver;
        if (!driver) {
            driver = new Driver(QCoreApplication::instance());
        }
        return *driver;
    }

    // The listener's callback holds this driver's address, so it must not outlive the driver.
    ~Driver() override { Clock::removeStepListener(_stepListener); }

    // Records an animation and paints its start value at once. The setters remove the value's
    // previous record first; add() itself does not check for one.
    void add(QObject* target, const QByteArray& key, const QVariant& from, const QVariant& to,
             std::function<void(const QVariant&)> paint, std::function<void()> settle, const Block& block) {
        auto* animation = new QVariantAnimation(target);
        animation->setDuration(Units);
        animation->setEasingCurve(block.options.curve);
        animation->setStartValue(from);
        animation->setEndValue(to);

        const Animator::Options& o = block.options;
        Record r;
        r.target = target;
        r.targetId = target;
        r.key = key;
        r.animation = animation;
        r.start = Clock::seconds() + (o.delay > 0 && std::isfinite(o.delay) ? o.delay : 0.0);
        r.pass = o.duration;
        r.autoreverses = o.autoreverses;
        // Autoreversing doubles the passes: a duration of 0.5 with repeatCount 2 gives 4 passes,
        // so the end lies 2 seconds after the start. Without reversing, a repeatCount of 1.5 ends
        // after 0.75 seconds.
        const double passes = (o.repeatCount >= 1 && std::isfinite(o.repeatCount) ? o.repeatCount : 1.0) *
                              (o.autoreverses ? 2 : 1);
        r.end = r.start + o.duration * passes;
        r.group = block.group;
        r.paint = std::move(paint);
        r.settle = std::move(settle);
        // Given back by groupEnded() in finish() or drop(); both take the record out of the map
        // first, so it cannot be given back twice.
        ++r.group->open;
        block.track(target);

        const int id = _nextId++;
        // Covers the target's death, which takes the animation along. When finish() deletes the
        // animation this fires too, but the record is already gone and drop() does nothing.
        connect(animation, &QObject::destroyed, this, [this, id]() { drop(id); });
        auto& stored = _records.emplace(id, std::move(r)).first->second;
        if (Clock::isStepping()) {
            auto fire = [this]() { tick(); };
            auto resume = [this](double) { ensureTicking(); };
            if (stored.start > Clock::seconds()) {
                stored.startWakeUp = Clock::scheduleWakeUp(stored.start, fire, resume);
            }
            stored.endWakeUp = Clock::scheduleWakeUp(stored.end, fire, resume);
        }
        // Painting can run code that ends this very animation, so the callback is copied out of
        // the record and called last, after which the record is not touched again.
        auto paintNow = stored.paint;
        ensureTicking();
        // Until it starts the animation shows its start value.
        paintNow(from);
    }

    // Ends the animation of the value, if any; with `settle` the painted value jumps to the model's.
    void remove(const QObject* target, const QByteArray& key, bool settle) {
        for (auto& [id, r] : _records) {
            if (r.targetId == target && r.key == key) {
                // finish() erases the entry the loop stands on, so the loop cannot go on after it.
                finish(id, false, settle);
                return;
            }
        }
    }

    // The ids are collected first because finish() erases records and its settling can run code
    // that adds or removes others; ids already gone are ignored there.
    void removeAll(const QObject* target) {
        std::vector<int> ids;
        for (const auto& [id, r] : _records) {
            if (r.targetId == target) {
                ids.push_back(id);
            }
        }
        for (int id : ids) {
            finish(id, false, true);
        }
    }

    int count(const QObject* target) const {
        return int(std::count_if(_records.begin(), _records.end(),
                                 [target](const auto& entry) { return entry.second.targetId == target; }));
    }

    QVariantAnimation* animation(const QObject* target, const QByteArray& key) const {
        for (const auto& [id, r] : _records) {
            if (r.targetId == target && r.key == key) {
                return r.animation;
            }
        }
        return nullptr;
    }

    // Gives back one hold on the group; a single unfinished animation marks the whole group. With
    // two animations `open` goes from 1 to 3 while the changes run, to 2 when animate() is done,
    // and to 0 when both have ended, which schedules the completion.
    void groupEnded(const std::shared_ptr<Group>& group, bool finished) {
        if (!finished) {
            group->finished = false;
        }
        if (--group->open > 0 || !group->completion) {
            return;
        }
        DelayedCall::after(this, group->completionDelay, [group]() {
            // Checked when the delay is over, since objects may die in the meantime. Without a
            // context, a block that changed nothing has no targets and still gets its completion.
            if (group->hasContext ? group->context.isNull()
                                  : !group->targets.empty() &&
                                        std::all_of(group->targets.begin(), group->targets.end(),
                                                    [](const QPointer<QObject>& t) { return t.isNull(); })) {
                return;
            }
            auto completion = std::move(group->completion);
            completion(group->finished);
        });
    }

private:
    explicit Driver(QObject* parent) : QObject(parent), _frames(this) {
        // QVariantAnimation has no interpolation of its own for QTransform, so setTransform()
        // depends on this registration.
        qRegisterAnimationInterpolator<QTransform>(interpolateTransform);
        _frames.setTimerType(Qt::PreciseTimer);
        connect(&_frames, &QTimer::timeout, this, [this]() {
            if (Clock::isStepping()) {
                _frames.stop();  // the steps paint now
                return;
            }
            tick();
        });
        _stepListener = Clock::addStepListener([this]() { tick(); });
    }

    void ensureTicking() {
        if (!Clock::isStepping() && !_records.empty() && !_frames.isActive()) {
            _frames.start(FrameMilliseconds);
        }
    }

    // Finds the position within the current pass and lets the animation apply its curve. With
    // reversing, 0.7 seconds into passes of 0.5 is 1.4 passes, so progress is 2 - 1.4 = 0.6 and
    // the current time 600000; without reversing, progress is 0.4. Until the start it stays 0,
    // which gives the start value.
    QVariant valueAt(Record& r, double now) {
        double progress = 0;
        if (now > r.start && r.pass > 0) {
            const double passes = (now - r.start) / r.pass;
            if (r.autoreverses) {
                const double phase = std::fmod(passes, 2.0);
                progress = phase <= 1 ? phase : 2 - phase;
            } else {
                progress = std::fmod(passes, 1.0);
            }
        }
        r.animation->setCurrentTime(int(std::lround(std::clamp(progress, 0.0, 1.0) * Units)));
        return r.animation->currentValue();
    }

    // Paints every animation at the clock's time and ends those that are over.
    void tick() {
        const double now = Clock::seconds();
        // Painting and settling may add or erase records, so the loop below runs over a snapshot
        // and looks each id up again.
        std::vector<int> ids;
        ids.reserve(_records.size());
        for (const auto& [id, r] : _records) {
            ids.push_back(id);
        }
        for (int id : ids) {
            auto it = _records.find(id);
            if (it == _records.end()) {
                continue;  // ended by an earlier one's painting
            }
            Record& r = it->second;
            if (!r.target || !r.animation) {
                continue;  // being destroyed: drop() follows
            }
            // Comes before painting: at exactly the end, fmod would wrap a full pass back to 0 and
            // show the start value again.
            if (now >= r.end) {
                finish(id, true, true);
                continue;
            }
            auto paint = r.paint;
            paint(valueAt(r, now));
        }
        if (_records.empty()) {
            _frames.stop();
        }
    }

    // Ends one animation: tick() calls it at the end time, remove() and removeAll() before that.
    // The record leaves the map first, so neither drop() nor code run by the settling can end it a
    // second time. The group is released last, once the painted value is in place.
    void finish(int id, bool finished, bool settle) {
        auto it = _records.find(id);
        if (it == _records.end()) {
            return;
        }
        Record r = std::move(it->second);
        _records.erase(it);
        Clock::cancelWakeUp(r.startWakeUp);
        Clock::cancelWakeUp(r.endWakeUp);
        delete r.animation.data();
        if (settle && r.target && r.settle) {
            r.settle();
        }
        groupEnded(r.group, finished);
    }

    // The animation went with its view: nothing is left to paint.
    void drop(int id) {
        auto it = _records.find(id);
        if (it == _records.end()) {
            return;
        }
        // The animation is already being destroyed, so unlike finish() this neither deletes nor
        // settles anything.
        Record r = std::move(it->second);
        _records.erase(it);
        Clock::cancelWakeUp(r.startWakeUp);
        Clock::cancelWakeUp(r.endWakeUp);
        groupEnded(r.group, false);
    }

    std::map<int, Record> _records;
    int _nextId = 1;
    QTimer _frames;
    int _stepListener = 0;
};

// The innermost animate() call, copied: painting may run code that opens another.
std::optional<Block> currentBlock() {
    const auto& b = blocks();
    if (b.empty()) {
        return std::nullopt;
    }
    return b.back();
}

}  // namespace

QEasingCurve Animator::curve(Curve curve) {
    auto bezier = [](double x1, double y1, double x2, double y2) {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
        return c;
    };
    switch (curve) {
        case Curve::EaseIn:
            return bezier(0.42, 0, 1, 1);
        case Curve::EaseOut:
            return bezier(0, 0, 0.58, 1);
        case Curve::Linear:
            return QEasingCurve(QEasingCurve::Linear);
        case Curve::EaseInOut:
            break;
    }
    return bezier(0.42, 0, 0.58, 1);
}

// The group starts with one hold for this call, so animations ended while the changes still run
// cannot set off the completion early; the last line gives that hold back.
void Animator::animate(const Options& options, const std::function<void()>& changes, Completion completion) {
    auto group = std::make_shared<Group>();
    group->completion = std::move(completion);
    group->context = options.context;
    group->hasContext = !options.context.isNull();
    blocks().push_back(Block{options, group});
    if (changes) {
        changes();
    }
    const Block block = blocks().back();
    blocks().pop_back();
    // With nothing animated no record waits out the delay, so the completion has to.
    if (!block.animated() && options.delay > 0 && std::isfinite(options.delay)) {
        group->completionDelay = options.delay;
    }
    Driver::instance().groupEnded(group, true);
}

void Animator::animate(double duration, const std::function<void()>& changes, Completion completion) {
    Options options;
    options.duration = duration;
    animate(options, changes, std::move(completion));
}

void Animator::animate(double duration, double delay, QEasingCurve curve,
                       const std::function<void()>& changes, Completion completion) {
    Options options;
    options.duration = duration;
    options.delay = delay;
    options.curve = std::move(curve);
    animate(options, changes, std::move(completion));
}

// Sets the pattern for the setters of view values: read the painted and model values, end the old
// animation without settling, then animate or apply at once. The reading comes first because later
// steps overwrite both. Example: halfway on a linear move from x 0 to 100, a new target of 200
// starts at 50 with beginFromCurrentState and at 100 without it.
void Animator::setFrame(QWidget* view, const QRectF& frame) {
    if (!view) {
        return;
    }
    Driver& driver = Driver::instance();
    const QRectF painted(view->geometry());
    const QRectF model = Animator::frame(view);
    const std::optional<Block> block = currentBlock();
    driver.remove(view, FrameKey, false);
    if (!block || !block->animated()) {
        if (block) {
            block->track(view);
        }
        // With the kept frame cleared, frame() answers the geometry again, here the rounded frame.
        view->setProperty(FrameProperty, QVariant());
        view->setGeometry(rounded(frame));
        return;
    }
    view->setProperty(FrameProperty, frame);
    QPointer<QWidget> guard(view);
    driver.add(
        view, FrameKey, block->options.beginFromCurrentState ? painted : model, frame,
        [guard](const QVariant& value) {
            if (guard) {
                guard->setGeometry(rounded(value.toRectF()));
            }
        },
        [guard]() {
            if (guard) {
                // The kept frame is cleared before the geometry is set, so resize handlers already
                // find frame() answering the new geometry.
                const QRectF model = guard->property(FrameProperty).toRectF();
                guard->setProperty(FrameProperty, QVariant());
                guard->setGeometry(rounded(model));
            }
        },
        *block);
}

void Animator::setCenter(QWidget* view, const QPointF& center) {
    if (!view) {
        return;
    }
    QRectF f = frame(view);
    f.moveCenter(center);
    setFrame(view, f);
}

// Example: a frame at (10, 10) sized 100 x 50 has its centre at (60, 35), so bounds of 60 x 30
// give a frame at (30, 20). The origin of `bounds` is ignored.
void Animator::setBounds(QWidget* view, const QRectF& bounds) {
    if (!view) {
        return;
    }
    QRectF f = frame(view);
    const QPointF c = f.center();
    f.setSize(bounds.size());
    f.moveCenter(c);
    setFrame(view, f);
}

void Animator::setAlpha(QWidget* view, double alpha) {
    if (!view) {
        return;
    }
    // NaN and infinities become 1; clamp alone would let a NaN through.
    alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
    Driver& driver = Driver::instance();
    const double painted = paintedAlpha(view);
    const double model = View::alpha(view);
    const std::optional<Block> block = currentBlock();
    driver.remove(view, AlphaKey, false);
    // Has to come before add(), whose first painting puts the start value on the view.
    View::setAlpha(view, alpha);
    if (!block || !block->animated()) {
        if (block) {
            block->track(view);
        }
        return;
    }
    QPointer<QWidget> guard(view);
    driver.add(
        view, AlphaKey, block->options.beginFromCurrentState ? painted : model, alpha,
        [guard](const QVariant& value) {
            if (guard) {
                setPaintedAlpha(guard, value.toDouble());
            }
        },
        [guard]() {
            if (guard) {
                View::setAlpha(guard, View::alpha(guard));
            }
        },
        *block);
}

void Animator::setBackgroundColor(QWidget* view, const QColor& color) {
    if (!view) {
        return;
    }
    Driver& driver = Driver::instance();
    const QColor painted = paintedBackgroundColor(view);
    QColor model = View::backgroundColor(view);
    // The animation needs a real colour at both ends, so transparent stands in for an invalid one,
    // while View still gets the colour as passed.
    if (!model.isValid()) {
        model = QColor(Qt::transparent);
    }
    const std::optional<Block> block = currentBlock();
    driver.remove(view, BackgroundColorKey, false);
    View::setBackgroundColor(view, color);
    if (!block || !block->animated()) {
        if (block) {
            block->track(view);
        }
        return;
    }
    QPointer<QWidget> guard(view);
    driver.add(
        view, BackgroundColorKey, block->options.beginFromCurrentState ? painted : model,
        color.isValid() ? color : QColor(Qt::transparent),
        [guard](const QVariant& value) {
            if (guard) {
                setPaintedBackgroundColor(guard, value.value<QColor>());
            }
        },
        [guard]() {
            if (guard) {
                View::setBackgroundColor(guard, View::backgroundColor(guard));
            }
        },
        *block);
}

void Animator::setTransform(QWidget* view, const QTransform& transform) {
    if (!view) {
        return;
    }
    Driver& driver = Driver::instance();
    const QTransform painted = paintedTransform(view);
    const QTransform model = Animator::transform(view);
    const std::optional<Block> block = currentBlock();
    driver.remove(view, TransformKey, false);
    view->setProperty(TransformProperty, QVariant::fromValue(transform));
    if (!block || !block->animated()) {
        if (block) {
            block->track(view);
        }
        // With no painted transform kept, paintedTransform() answers the model, so clearing it
        // shows the new transform and asks for a repaint.
        setPaintedTransform(view, QVariant());
        return;
    }
    QPointer<QWidget> guard(view);
    driver.add(
        view, TransformKey, QVariant::fromValue(block->options.beginFromCurrentState ? painted : model),
        QVariant::fromValue(transform),
        [guard](const QVariant& value) {
            if (guard) {
                setPaintedTransform(guard, value);
            }
        },
        [guard]() {
            if (guard) {
                setPaintedTransform(guard, QVariant());
            }
        },
        *block);
}

bool Animator::setProperty(QObject* target, const QByteArray& property, const QVariant& value) {
    if (!target) {
        return false;
    }
    if (auto* widget = qobject_cast<QWidget*>(target)) {
        if (property == "geometry") {
            setFrame(widget, value.toRectF());
            return true;
        }
        if (property == "pos") {
            // The size comes from the model frame and not the geometry, so a size change still
            // being animated keeps its target.
            setFrame(widget, QRectF(value.toPointF(), frame(widget).size()));
            return true;
        }
    }
    const QMetaObject* meta = target->metaObject();
    const int index = meta->indexOfProperty(property.constData());
    if (index < 0 || !meta->property(index).isWritable()) {
        return false;
    }
    Driver& driver = Driver::instance();
    const QByteArray key = propertyKey(property);
    const std::optional<Block> block = currentBlock();
    driver.remove(target, key, false);
    if (!block || !block->animated()) {
        if (block) {
            block->track(target);
        }
        target->setProperty(property.constData(), value);
        return true;
    }
    // remove() left the property unsettled, so a replaced animation goes on from the value it had
    // reached, whatever beginFromCurrentState says.
    const QVariant from = target->property(property.constData());
    QVariant to = value;
    // Both ends need one type to be interpolated, for example when an int is given for a double
    // property. If the conversion fails the change is made at once, with `value`, because a failed
    // convert() does not leave `to` intact.
    if (to.metaType() != from.metaType() && !to.convert(from.metaType())) {
        target->setProperty(property.constData(), value);
        block->track(target);
        return true;
    }
    QPointer<QObject> guard(target);
    driver.add(
        target, key, from, to,
        [guard, property](const QVariant& v) {
            if (guard) {
                guard->setProperty(property.constData(), v);
            }
        },
        [guard, property, to]() {
            if (guard) {
                guard->setProperty(property.constData(), to);
            }
        },
        *block);
    return true;
}

QRectF Animator::frame(const QWidget* view) {
    if (!view) {
        return {};
    }
    const QVariant model = view->property(FrameProperty);
    return model.isValid() ? model.toRectF() : QRectF(view->geometry());
}

QPointF Animator::center(const QWidget* view) {
    return frame(view).center();
}

QRectF Animator::bounds(const QWidget* view) {
    return QRectF(QPointF(0, 0), frame(view).size());
}

QTransform Animator::transform(const QWidget* view) {
    if (!view) {
        return {};
    }
    // A view that was never given a transform answers the default QTransform, the identity.
    return view->property(TransformProperty).value<QTransform>();
}

double Animator::paintedAlpha(const QWidget* view) {
    if (!view) {
        return 1;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

QColor Animator::paintedBackgroundColor(const QWidget* view) {
    if (!view || !view->autoFillBackground()) {
        return QColor(Qt::transparent);
    }
    return view->palette().color(view->backgroundRole());
}

QTransform Animator::paintedTransform(const QWidget* view) {
    if (!view) {
        return {};
    }
    const QVariant painted = view->property(PaintedTransformProperty);
    return painted.isValid() ? painted.value<QTransform>() : transform(view);
}

void Animator::removeAllAnimations(QObject* view) {
    if (view) {
        Driver::instance().removeAll(view);
    }
}

// Counts animated values, not calls: frame, centre, bounds and a widget's "pos" share one
// animation.
int Animator::animationCount(const QObject* view) {
    return view ? Driver::instance().count(view) : 0;
}

QVariantAnimation* Animator::animation(const QObject* view, const QByteArray& value) {
    if (!view) {
        return nullptr;
    }
    Driver& driver = Driver::instance();
    // The built-in names come before properties of the same name; a widget's "geometry" and "pos"
    // lead to the frame's animation, as in setProperty().
    if (value == FrameKey || value == AlphaKey || value == BackgroundColorKey || value == TransformKey) {
        return driver.animation(view, value);
    }
    if (qobject_cast<const QWidget*>(view) && (value == "geometry" || value == "pos")) {
        return driver.animation(view, FrameKey);
    }
    return driver.animation(view, propertyKey(value));
}
