#pragma once

#include <functional>

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "Glimra/inspectors/audio_dial.h"
#include "Glimra/inspectors/core/rack_knobs.h"

// The two building blocks of every card of the audio rack: the knob cell and the section card.
//
// Thread: GUI.
namespace glimra::inspectors {

// A dial over the knob's range with its label and value text below, on a dark rounded cell. The
// cell is updated in place (setValue) when the project changes; the dial's drag goes on undisturbed.
class RackKnobCell final : public QWidget {
public:
    RackKnobCell(const RackKnobSpec& spec, std::function<void(double)> setter, QWidget* parent = nullptr);

    void setValue(double value);
    AudioDial& dial() { return *dial_; }
    QString labelText() const { return labelText_; }
    QLabel& label() { return *label_; }
    QString valueText() const { return valueLabel_->text(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Two lines at most: a label too long for them shrinks (to no less than 80 % of its size), then
    // is cut short with an ellipsis.
    void fitLabel();

    KnobValueText valueTextRule_;
    QString labelText_;
    AudioDial* dial_;
    QLabel* label_;
    QLabel* valueLabel_;
};

// A titled card: icon and title, an optional subtitle, then the content 10 px apart, the whole
// `contentWidth` wide inside 10 px of padding, on a raised rounded rectangle with a light outline.
class RackSectionCard final : public QWidget {
public:
    RackSectionCard(const QString& title, const char* icon, const QString& subtitle, int contentWidth,
                    QWidget* parent = nullptr);

    // Adds a view of the content below the header (and any content added before).
    void addContent(QWidget* widget);
    void addContent(QLayout* layout);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* stack_;
};

}  // namespace glimra::inspectors
