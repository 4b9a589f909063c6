#pragma once
// ScaleSliderNG: a scale slider with one handle, or two coupled handles.
//
// Each handle has a position on an internal scale of 0 ... kPositionMax and
// a value. Positions map onto the value range linearly (scale types 0 and 1)
// or quadratically (types 2 and 3); the stepped types (1 and 3) restrict the
// values to a list of steps. A coupled slider keeps value1 - value0 between
// a minimum and a maximum distance. Numbered labels along the scale are
// computed from the room the widget has.
//
// Values set through the slots emit nothing; the change... slots and the
// mouse announce a value in progress with valueChanging0/1 and a finished
// one with valueChanged0/1. While the user holds a handle, programmatic
// changes are ignored.

#include <QList>
#include <QMap>
#include <QRect>
#include <QString>
#include <QWidget>

class ScaleSliderNG : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPositionMax = 100000;

    // Scale types.
    enum {
        LinearContinuous = 0,
        LinearStepped = 1,
        QuadraticContinuous = 2,
        QuadraticStepped = 3,
    };
    // Orientation 1 is horizontal; any other value is vertical.
    enum { Horizontal = 1, Vertical = 2 };

    // One numbered label along the scale; a label with an empty text and
    // rectangle only has its tick drawn.
    struct Label
    {
        QRect rect;
        QString text;
    };

    // A coupled slider has two handles that keep their distance.
    explicit ScaleSliderNG(QWidget *parent = nullptr, bool coupled = false);

    void setOrientation(int orientation);
    void setScaleType(int type);
    // Decimals kept when a handle position is turned into a value.
    void setValuePrecision(int precision);
    double value0() const { return val0; }
    double value1() const { return val1; }

    int getOrientation() const { return orientation; }
    int getScaleType() const { return scaleType; }
    bool isCoupled() const { return coupled; }
    double getMinimum() const { return minimum; }
    double getMaximum() const { return maximum; }
    double getMinDistance() const { return minDistance; }
    double getMaxDistance() const { return maxDistance; }
    QList<double> getSteps() const { return steps; }
    int getValuePrecision() const { return valuePrecision; }
    int getMaxLabels() const { return maxLabels; }
    bool getHideHandleOnDisable() const { return hideHandleOnDisable; }
    int getPosition0() const { return position0; }
    int getPosition1() const { return position1; }
    int getMargin() const { return margin; }
    int getLabelWidth() const { return labelWidth; }
    int getLabelHeight() const { return labelHeight; }
    int getUsableLength() const { return usableLength; }
    QRect getLabelRect() const { return labelRect; }
    // The labels to draw, by position.
    QMap<int, Label> getLabels() const { return labels; }
    // Where handle 0 or 1 is drawn.
    QRect handleRect(int handle) const;

    // The mapping between positions and values for the current range and
    // scale type.
    double valueFromPosition(int position) const;
    int positionFromValue(double value) const;
    // The value snapped to the step list (stepped types with at least two
    // steps); otherwise the value itself.
    double snapToStep(double value) const;

signals:
    void valueChanging0(double value);
    void valueChanging1(double value);
    void valueChanged0(double value);
    void valueChanged1(double value);
    // The user took hold of a handle.
    void handleGrapped();

public slots:
    void setValue0(double value);
    void setValue1(double value);
    void changeValue0(double value);
    void changeValue1(double value);
    void setHandlePosition0(int position);
    void setHandlePosition1(int position);
    void changeHandlePosition0(int position);
    void changeHandlePosition1(int position);
    void setRange(double min, double max, bool ignoreValueChanges = false);
    void setDoubleRange(double min, double max, bool ignoreValueChanges = false);
    void setSteps(QList<double> newSteps);
    void setHideHandleOnDisable(bool hide);
    void setMaxLabels(int count);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool isStepped() const;
    bool isContinuous() const;
    bool anyGrabbed() const { return grabbed0 || grabbed1; }
    double &valueOf(int handle) { return handle == 0 ? val0 : val1; }
    int &positionOf(int handle) { return handle == 0 ? position0 : position1; }

    void clampFor(int handle);
    void setValueOf(int handle, double value);
    void deriveValueOf(int handle, bool snap, bool silent);
    void setHandlePosition(int handle, int position);
    void applyRange(bool ignoreValueChanges);
    void emitChangedSince(double old0, double old1);

    void updateMetrics();
    void layoutStrips();
    void computeLabels();
    QRect labelRectFor(int position, const QString &text) const;

    // Pixel geometry of the mouse.
    int positionAt(const QPoint &point) const;
    int handleAt(const QPoint &point) const;
    int handleCount() const { return coupled ? 2 : 1; }

    // Values and scale.
    double minimum = 0.0;
    double maximum = 100.0;
    double val0 = 0.0;
    double val1 = 0.0;
    int position0 = 0;
    int position1 = 0;
    int scaleType = LinearContinuous;
    QList<double> steps;
    int valuePrecision = 2;
    bool coupled = false;
    double minDistance = 0.0;
    double maxDistance;
    bool grabbed0 = false;
    bool grabbed1 = false;
    bool hideHandleOnDisable = false;

    // Geometry and labels.
    int orientation = Horizontal;
    // The axis whose thickness the layout fixed last (0 none yet).
    int fixedAxis = 0;
    int trackThickness = 14;
    int handleLength = 14;
    int tickLength = 5;
    int margin = 4;
    int labelPointSize = 10;
    int labelChars = 5;
    int labelWidth = 0;
    int labelHeight = 0;
    int maxLabels = 10;
    int endLabelPrecision = 0;
    int innerLabelPrecision = 0;
    QRect trackRect;
    QRect tickRect;
    QRect labelRect;
    int usableLength = 0;
    QMap<int, Label> labels;

    // Mouse: the handle under the pointer (-1 none), and the offset between
    // the pointer and the grabbed handle's start when it was taken.
    int hoveredHandle = -1;
    int grabOffset = 0;
};
