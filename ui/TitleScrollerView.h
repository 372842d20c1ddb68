// The ticker: one line of text that scrolls from right to left across its superview at 60 points per
// second, pass after pass. Each pass shows the current title or, between titles, a text from the data
// source; a new title waits for the end of the pass in progress. The audio ad's countdown
// ("AdTickerText") replaces the text at once. The text is drawn once per pass and the whole view
// moves; only the part inside the window is painted, so a very long text costs no larger image.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QWidget>

class Timer;

// Asked at the end of passes for a text to show between the titles; an empty text counts as none.
class TitleScrollerViewDataSource {
public:
    virtual ~TitleScrollerViewDataSource() = default;
    virtual QString titleScrollerRequestsTitle() = 0;
};

class TitleScrollerView : public QWidget {
    Q_OBJECT
public:
    // Points per second.
    static constexpr double kSpeed = 60;
    // Added to the width of every text shown.
    static constexpr double kExtraWidth = 10;

    explicit TitleScrollerView(const QRect& frame, QWidget* parent = nullptr);
    ~TitleScrollerView() override;

    // The first title starts the passes; later ones wait for the end of the pass in progress (a second
    // one given in the same pass replaces the first). A null title counts as empty. An empty title
    // fades the ticker and its superview out after 1.5 s; a non-empty one fades a hidden ticker in.
    void setTitle(const QString& title);
    // Empty when none is shown (never set, or after stop()).
    QString title() const { return _title; }

    // Ends scrolling: forgets the title, slides the ticker to x = 0 within 0.1 s and stops the passes.
    // A title set later starts anew.
    void stop();

    // Default: the system font of size 16.
    void setFont(const QFont& font) { _font = font; }
    QFont font() const { return _font; }
    // Default: white level 0.8, opaque.
    void setFontColor(const QColor& color) { _fontColor = color; }
    QColor fontColor() const { return _fontColor; }
    // Not owned.
    void setDataSource(TitleScrollerViewDataSource* dataSource) { _dataSource = dataSource; }
    TitleScrollerViewDataSource* dataSource() const { return _dataSource; }
    // When given, the text is filled with a vertical gradient of the colours (first at the top) at the
    // points (one per colour, 0 at the top, 1 at the bottom).
    void setGradientColors(const QList<QColor>& colors) { _gradientColors = colors; }
    QList<QColor> gradientColors() const { return _gradientColors; }
    void setGradientPoints(const QList<double>& points) { _gradientPoints = points; }
    QList<double> gradientPoints() const { return _gradientPoints; }

    // The text painted in the pass in progress, and its size in the font with the extra width.
    QString shownText() const { return _shownText; }
    QSizeF titleSize() const { return _titleSize; }
    // Passes ended so far.
    int showCounter() const { return _showCounter; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void move();
    void moveStop();
    void adTextNotification(const QVariant& object);
    void measure(const QString& text);
    // Takes the text to draw (or the title) as what the view paints, and asks for a repaint.
    void setNeedsDisplay();
    double superviewWidth() const;

    QString _title;
    bool _hasTitle = false;
    QString _newTitle;
    bool _hasNewTitle = false;
    QString _textToDraw;
    QString _shownText;
    QSizeF _titleSize;
    QFont _font;
    QColor _fontColor;
    TitleScrollerViewDataSource* _dataSource = nullptr;
    int _showCounter = 0;
    Timer* _timer = nullptr;
    QList<QColor> _gradientColors;
    QList<double> _gradientPoints;
    // The pass in progress: when it started, how long it lasts and where it starts and ends (x).
    bool _moving = false;
    double _passStart = 0;
    double _passDuration = 0;
    double _startX = 0;
    double _endX = 0;
};
