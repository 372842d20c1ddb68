/*
 * Drives a channel selector that switches between one big picture and a table of channels.
 * showList() builds the sections, puts up a new table and starts the thumbnail loader; a picked
 * row, or closeList(), leads to showChannel(), which hands the table to zoomTableOut() and a
 * delayed removeTableView(). The table's zooms run on a snapshot in an overlay, and _tableGoing,
 * _zoomingIn and _zoomGeneration tell late callbacks whether their zoom still counts. A channel's
 * "index" has to equal its position in the radio's list, because pictures and thumbnails are
 * looked up by it.
 */
#include "ChannelListView.h"

#include "ads/Ads.h"
#include "core/GFX.h"
#include "core/Globals.h"
#include "core/playback/Radio.h"
#include "platform/foundation/HandOverLoader.h"
#include "platform/foundation/Records.h"
#include "platform/views/Animator.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/TableViewCell.h"
#include "platform/views/View.h"
#include "ui/IconImageView.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QString kCellIdentifier = QStringLiteral("cc");

// Paints a picture of the table scaled about the table's centre and faded; it fills the selector, so
// the scaled picture may reach beyond the table, and takes no touches.
class TableZoomView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double zoomScale READ zoomScale WRITE setZoomScale)
    Q_PROPERTY(double zoomAlpha READ zoomAlpha WRITE setZoomAlpha)
public:
    explicit TableZoomView(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        hide();
    }

    // The picture and where it stands unscaled, in this view's coordinates.
    void setPicture(const QImage& picture, const QRectF& place) {
        _picture = picture;
        _place = place;
        update();
    }
    // Scale and alpha keep their last values here, so each zoom sets its own start values before
    // showing the view.
    void clear() {
        _picture = QImage();
        hide();
    }

    double zoomScale() const { return _scale; }
    void setZoomScale(double scale) {
        _scale = scale;
        update();
    }
    double zoomAlpha() const { return _alpha; }
    // Clamped because QPainter's opacity is defined for 0 to 1 only.
    void setZoomAlpha(double alpha) {
        _alpha = std::clamp(alpha, 0.0, 1.0);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (_picture.isNull() || _alpha <= 0) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(_alpha);
        const QPointF centre = _place.center();
        // A point p lands at centre + scale * (p - centre). With a table at (0, 26, 320, 454) the
        // centre is (160, 253), so at scale 1.5 its top left corner is painted at (-80, -87.5) and
        // the view's edge cuts it.
        painter.translate(centre);
        painter.scale(_scale, _scale);
        painter.translate(-centre);
        painter.drawImage(_place, _picture);
    }

private:
    QImage _picture;
    QRectF _place;
    double _scale = 1;
    double _alpha = 1;
};

// The header knows the overlay only as a QWidget, since its class is local here. The unchecked
// cast holds as long as _zoomView is given nothing but a TableZoomView, as the constructor does.
TableZoomView* zoomOf(QWidget* view) {
    return static_cast<TableZoomView*>(view);
}

Ads* ads() {
    Globals* globals = Globals::shared();
    return globals ? globals->ads() : nullptr;
}

// Without a core or a radio the list is empty, which gives a table with no sections and a null big
// picture.
QVariantList radioChannels() {
    Globals* globals = Globals::shared();
    return globals && globals->radio() ? globals->radio()->channels() : QVariantList();
}

// The first character of a name (a whole code point); empty for an empty name.
QString firstCharacter(const QString& name) {
    if (name.isEmpty()) {
        return QString();
    }
    // QString counts UTF-16 units, so a character outside the basic plane takes two; cutting after
    // one would leave half a character as the section letter.
    const bool pair = name.size() > 1 && name.at(0).isHighSurrogate() && name.at(1).isLowSurrogate();
    return name.left(pair ? 2 : 1);
}

}  // namespace

// Both channel fields start at the radio's current channel, so picking that channel first is
// reported as repeated. The button and overlay are made before showChannel() adds the picture,
// which therefore stands above them and lets touches through to the button.
ChannelListView::ChannelListView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    Globals* globals = Globals::shared();
    const int current = globals && globals->radio() ? globals->radio()->currentChannel() : 0;
    _channel = current;
    _lastChannel = current;

    _button = new Button(this);
    _button->setGeometry(rect());
    View::setAutoresizingMask(_button, View::FlexibleWidth | View::FlexibleHeight);
    _button->onTouchUpInside([this](Button&) { buttonPressed(); });
    _button->show();

    _zoomView = new TableZoomView(this);
    _zoomView->setGeometry(rect());
    View::setAutoresizingMask(_zoomView, View::FlexibleWidth | View::FlexibleHeight);

    showChannel();
}

// The loader ends first because its hand-over reaches into the table and the overlay. Ads resume
// only if a table is still up, as a table already zooming away has resumed them; that question
// must be asked before the table is deleted.
ChannelListView::~ChannelListView() {
    _thumbLoader.reset();
    _removeCall.cancel();
    if (listShown()) {
        resumeAds();
    }
    // The table goes before the data source it asks.
    delete _tableView.data();
}

bool ChannelListView::loadingThumbs() const {
    return _thumbLoader && !_thumbLoader->isFinished();
}

QImage ChannelListView::bigPicture() const {
    const QVariantList channels = radioChannels();
    Globals* globals = Globals::shared();
    if (!globals || _channel < 0 || _channel >= channels.size()) {
        return QImage();
    }
    QImage image =
        globals->loadImage(Records::text(Records::map(channels[_channel]).value(QStringLiteral("picture"))));
    // On a screen below double scale, a picture wider than 200 points is halved: 400 x 400 becomes
    // 200 x 200.
    if (!image.isNull() && GFX::scale() < 2 && image.deviceIndependentSize().width() > 200) {
        image = GFX::resizeImage(image, image.deviceIndependentSize() / 2);
    }
    // The big picture always has its reflection.
    return IconImageView::mirroredImageFromImage(IconImageView::roundedImageFromImage(image));
}

// The size is fixed, but the centre moves down by a quarter of the image's height, reflection
// included. In a 320 x 480 view an image 360 points tall gives a centre of (160, 330) and a frame
// from (40, 150); without a picture the centre is (160, 240) and the frame starts at (40, 60).
QRectF ChannelListView::pictureFrame(const QImage& picture) const {
    const double imageHeight = picture.isNull() ? 0 : picture.deviceIndependentSize().height();
    const QPointF centre(width() / 2.0, (height() + imageHeight / 2) / 2);
    return QRectF(centre.x() - PictureWidth / 2, centre.y() - PictureHeight / 2, PictureWidth, PictureHeight);
}

void ChannelListView::showChannel() {
    // A table still present goes below the button and the overlay just under it, so the leaving
    // table cannot cover the big picture and taps reach the button again.
    if (_tableView) {
        _tableView->lower();
        _zoomView->stackUnder(_button);
    }
    const QImage picture = bigPicture();
    const QRectF place = pictureFrame(picture);
    // The first call places the new picture directly at its goal, so the animation below has no
    // distance to cover. Later calls leave the frame alone and animate from wherever it stands.
    if (!_iconImageView) {
        _iconImageView = new ImageView(picture, this);
        _iconImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
        Animator::setFrame(_iconImageView, place);
        _iconImageView->show();
    }
    Animator::setAlpha(_iconImageView, 1);
    _iconImageView->setImage(picture);

    // A second call during the zoom must not restart it or put off the table's removal.
    if (_tableView && !_tableGoing) {
        zoomTableOut();
    }

    Animator::Options options;
    options.duration = ZoomDuration;
    options.curve = Animator::curve(Animator::Curve::EaseOut);
    options.context = this;
    Animator::animate(options, [&]() { Animator::setFrame(_iconImageView, place); });
}

void ChannelListView::zoomTableOut() {
    TableView* table = _tableView;
    _tableGoing = true;
    _zoomingIn = false;
    // Retires the completion of a zoom in that this one interrupts; it would otherwise clear the
    // overlay in the middle of the zoom out.
    ++_zoomGeneration;
    Animator::removeAllAnimations(_zoomView);
    // An interrupted zoom in leaves the live table at alpha 0, so it is made opaque before its
    // picture is taken.
    View::setAlpha(table, 1);
    zoomOf(_zoomView)->setPicture(View::snapshot(table, GFX::scale()), table->geometry());
    // The table takes no more touches; its picture zooms away in its place.
    table->hide();
    // Start values are set outside the animated block. After an interrupted zoom in the picture
    // therefore jumps to full size before it leaves.
    Animator::setProperty(_zoomView, "zoomScale", 1.0);
    Animator::setProperty(_zoomView, "zoomAlpha", 1.0);
    _zoomView->show();

    Animator::Options options;
    options.duration = ZoomDuration;
    options.curve = Animator::curve(Animator::Curve::EaseOut);
    options.context = this;
    Animator::animate(options, [&]() {
        Animator::setProperty(_zoomView, "zoomScale", ZoomScale);
        Animator::setProperty(_zoomView, "zoomAlpha", 0.0);
    });
    // Only this table: a fresh one opened meanwhile stays.
    QPointer<TableView> going = table;
    _removeCall = DelayedCall::after(this, ZoomDuration, [this, going]() {
        if (going && going == _tableView) {
            removeTableView();
        }
    });
    // Ads resume as the zoom starts, not when the table is dropped. listShown() is already false
    // by now, so neither closeList() nor the destructor resumes them again.
    resumeAds();
}

void ChannelListView::closeList() {
    if (listShown()) {
        showChannel();
    }
}

void ChannelListView::resumeAds() {
    if (Ads* a = ads()) {
        a->resume();
    }
}

// Drops the table at once, without a zoom, and resets all zoom state. It serves both the delayed
// end of a zoom out and showList(), which needs a clean start; it leaves the ads alone, so
// showList() can pause them before calling it.
void ChannelListView::removeTableView() {
    _removeCall.cancel();
    ++_zoomGeneration;
    Animator::removeAllAnimations(_zoomView);
    zoomOf(_zoomView)->clear();
    _tableGoing = false;
    _zoomingIn = false;
    if (_tableView) {
        TableView* table = _tableView;
        // Cleared before the removal, so code running during it already finds no table.
        _tableView = nullptr;
        View::removeFromSuperview(table);
    }
}

void ChannelListView::buttonPressed() {
    showList();
}

void ChannelListView::showList() {
    if (Ads* a = ads()) {
        a->pause();
    }
    removeTableView();

    QVariantList sorted = radioChannels();
    const auto name = [](const QVariant& record) {
        return Records::text(Records::map(record).value(QStringLiteral("name")));
    };
    // Plain comparison of the texts: upper-case letters before lower-case ones, an empty name first.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const QVariant& a, const QVariant& b) { return name(a) < name(b); });
    _sections.clear();
    // Sorting has put equal first characters side by side, so a change of character closes one
    // section and opens the next. The comparison is case-sensitive while the letter is
    // upper-cased: "Alpha", "Beta", "alpha" give the sections A, B, A. The optional tells "no
    // section yet" from an empty first character, whose section is titled "#".
    std::optional<QString> previous;
    QVariantMap section;
    QVariantList rows;
    for (const QVariant& record : sorted) {
        const QString first = firstCharacter(name(record));
        if (!previous || *previous != first) {
            if (previous) {
                section.insert(QStringLiteral("channels"), rows);
                _sections.append(section);
            }
            previous = first;
            section = {{QStringLiteral("letter"), first.isEmpty() ? QStringLiteral("#") : first.toUpper()}};
            rows.clear();
        }
        rows.append(record);
    }
    // The loop stores a section only when the next one begins, so the last is stored here; with no
    // channels nothing is added.
    if (previous) {
        section.insert(QStringLiteral("channels"), rows);
        _sections.append(section);
    }

    auto* table = new TableView(this);
    table->setGeometry(0, TableTop, width(), std::max(0, height() - TableTop));
    // The sections must be complete before this, because the table asks this view for its rows.
    table->setDataSource(this);
    table->setDelegate(this);
    table->raise();
    table->show();
    _tableView = table;

    loadThumbs();
    zoomTableIn();
}

void ChannelListView::zoomTableIn() {
    TableView* table = _tableView;
    // The completion below keeps this number; any later zoom or removal raises the counter and
    // makes that completion do nothing.
    const int generation = ++_zoomGeneration;
    _zoomingIn = true;
    Animator::removeAllAnimations(_zoomView);
    zoomOf(_zoomView)->setPicture(View::snapshot(table, GFX::scale()), table->geometry());
    // The live table takes touches from the start but shows only once the zoom has ended.
    View::setAlpha(table, 0);
    Animator::setProperty(_zoomView, "zoomScale", ZoomScale);
    Animator::setProperty(_zoomView, "zoomAlpha", 0.0);
    _zoomView->raise();
    _zoomView->show();

    Animator::Options options;
    options.duration = ZoomDuration;
    options.curve = Animator::curve(Animator::Curve::EaseOut);
    options.context = this;
    Animator::animate(
        options,
        [&]() {
            Animator::setProperty(_zoomView, "zoomScale", 1.0);
            Animator::setProperty(_zoomView, "zoomAlpha", 1.0);
        },
        [this, generation](bool) {
            if (generation != _zoomGeneration || !_zoomingIn) {
                return;
            }
            _zoomingIn = false;
            if (_tableView) {
                View::setAlpha(_tableView, 1);
            }
            zoomOf(_zoomView)->clear();
        });
}

void ChannelListView::loadThumbs() {
    if (_thumbLoader) {
        return;  // made once per view
    }
    Globals* globals = Globals::shared();
    if (!globals) {
        return;
    }
    // The worker reads only this copy; the core outlives the pages that show its channels.
    QStringList pictures;
    // The pictures are listed in the radio's order, not the table's, so a loader step is also the
    // channel's index.
    for (const QVariant& record : radioChannels()) {
        pictures.append(Records::text(Records::map(record).value(QStringLiteral("picture"))));
    }
    _thumbLoader = std::make_unique<HandOverLoader>(
        this, int(pictures.size()),
        [globals, pictures](int step, const std::atomic<bool>&) -> std::optional<QVariant> {
            return QVariant(makeListImageFromImage(globals->loadImage(pictures.at(step))));
        },
        [this](int step, const QVariant& item) { takeThumb(step, item.value<QImage>()); });
    _thumbLoader->start();
}

void ChannelListView::takeThumb(int index, const QImage& thumb) {
    // A thumbnail's place in _thumbs is its channel index, so only the next one in order is
    // accepted; a gap would shift all later thumbnails to the wrong channels.
    if (index != _thumbs.size()) {
        return;
    }
    _thumbs.append(thumb);
    // The table is sorted by name, so the channel's row has to be searched for. With no table
    // present the reload does nothing, and a later table reads the thumbnail from _thumbs when it
    // makes the cell.
    for (int i = 0; i < _sections.size(); ++i) {
        const QVariantList rows = Records::list(Records::map(_sections[i]).value(QStringLiteral("channels")));
        for (int j = 0; j < rows.size(); ++j) {
            if (Records::map(rows[j]).value(QStringLiteral("index")).toInt() == index) {
                reloadIndex(IndexPath::indexPathForRow(j, i));
                return;
            }
        }
    }
}

void ChannelListView::reloadIndex(const IndexPath& indexPath) {
    if (!_tableView) {
        return;
    }
    _tableView->reloadRowsAtIndexPaths({indexPath}, TableView::RowAnimation::None);
    if (_zoomingIn) {
        // The zooming picture shows the new thumbnail too.
        View::setAlpha(_tableView, 1);
        // Only the picture is exchanged; scale and alpha are untouched, so the running zoom
        // carries on. The table is opaque just for the snapshot.
        zoomOf(_zoomView)->setPicture(View::snapshot(_tableView, GFX::scale()), _tableView->geometry());
        View::setAlpha(_tableView, 0);
    }
}

int ChannelListView::numberOfSectionsInTableView(TableView&) {
    return int(_sections.size());
}

QStringList ChannelListView::sectionIndexTitlesForTableView(TableView&) {
    QStringList titles;
    for (const QVariant& section : _sections) {
        titles.append(Records::text(Records::map(section).value(QStringLiteral("letter"))));
    }
    return titles;
}

QString ChannelListView::titleForHeaderInSection(TableView&, int section) {
    // An out-of-range section yields an empty record, hence an empty title, and likewise zero rows
    // below.
    return Records::text(Records::map(_sections.value(section)).value(QStringLiteral("letter")));
}

int ChannelListView::numberOfRowsInSection(TableView&, int section) {
    return int(
        Records::list(Records::map(_sections.value(section)).value(QStringLiteral("channels"))).size());
}

TableViewCell* ChannelListView::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    TableViewCell* cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = new TableViewCell(TableViewCell::CellStyle::Default, kCellIdentifier);
    }
    const QVariantList rows =
        Records::list(Records::map(_sections.value(indexPath.section)).value(QStringLiteral("channels")));
    const QVariantMap record = Records::map(rows.value(indexPath.row));
    // A reused cell still holds another row's content, so text and image are both set every time.
    // A thumbnail not yet loaded gives a null image, which replaces the old one until takeThumb()
    // reloads the row.
    cell->textLabel()->setText(Records::text(record.value(QStringLiteral("name"))));
    const int index = record.value(QStringLiteral("index")).toInt();
    cell->imageView()->setImage(index >= 0 && index < _thumbs.size() ? _thumbs[index] : QImage());
    return cell;
}

void ChannelListView::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    // The row's place and the scroll offset are read before the pick is reported, since the
    // receiver may change the table or delete this view.
    const QRectF row = tableView.rectForRowAtIndexPath(indexPath);
    const QVariantList rows =
        Records::list(Records::map(_sections.value(indexPath.section)).value(QStringLiteral("channels")));
    if (indexPath.row < 0 || indexPath.row >= rows.size()) {
        return;
    }
    const double offset = tableView.contentOffset().y();
    // Set before the report because the receiver reads it through channel(). _lastChannel follows
    // only afterwards, so during the report it still names the previous pick.
    _channel = Records::map(rows[indexPath.row]).value(QStringLiteral("index")).toInt();
    const bool repeated = _channel == _lastChannel;
    QPointer<ChannelListView> alive(this);
    ChannelView::reportPick(this, repeated);
    if (!alive) {
        return;
    }
    _lastChannel = _channel;

    // The picture starts on the row's thumbnail, where it stands on the screen.
    const QPointF centre(row.x() + ThumbSide / 2, row.y() + TableTop - offset + 30);
    Animator::setFrame(_iconImageView, QRectF(centre.x() - 20, centre.y() - 30, 40, 60));
    showChannel();
}

QImage ChannelListView::makeListImageFromImage(const QImage& image) {
    const double sc = GFX::scale() > 0 ? GFX::scale() : 1;
    const int side = int(ThumbSide * sc);
    QImage bitmap(side, side, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    if (!image.isNull() && image.width() > 0 && image.height() > 0) {
        const double w = image.width();
        const double h = image.height();
        // The shorter side is fitted to the square and the longer one overhangs equally at both
        // ends. At scale 2 the square is 80 pixels, so a 300 x 200 picture is drawn 120 x 80 from
        // x -20, losing 20 pixels left and right.
        const QSizeF drawn = w > h ? QSizeF(side * w / h, side) : QSizeF(side, side * h / w);
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(
            QRectF((side - drawn.width()) / 2, (side - drawn.height()) / 2, drawn.width(), drawn.height()),
            image);
    }
    // Set only after drawing, because the painter above works in plain pixels; with the ratio set
    // earlier its coordinates would be scaled again.
    bitmap.setDevicePixelRatio(sc);
    return GFX::roundedImage(bitmap, 8, 1, 1, Qt::black);
}

#include "ChannelListView.moc"
