#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "platform/ui/scroll_area_wheel.h"
#include "tests/platform/ui/qt_application_test.h"

namespace glimra::ui {
namespace {

using ScrollAreaWheelTest = QtApplicationTest;

// One notch of the wheel turned towards the user over `widget`'s centre; answers whether it was taken.
bool turnWheelDown(QWidget& widget) {
    const QPointF centre = QRectF(widget.rect()).center();
    QWheelEvent wheel(centre, widget.mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &wheel);
    return wheel.isAccepted();
}

// A slider and a combo box inside a panel taller than its area: the wheel over either scrolls the
// area and leaves the value alone, also for a slider added after the guard. A slider outside the
// area still takes the wheel.
TEST_F(ScrollAreaWheelTest, TheWheelOverAControlInsideScrollsTheArea) {
    QScrollArea area;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(50);
    auto* combo = new QComboBox;
    combo->addItems({"One", "Two", "Three"});
    column->addWidget(slider);
    column->addWidget(combo);
    column->addSpacing(2000);
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.resize(300, 200);
    scrollAreaKeepsTheWheel(area);
    auto* later = new QSlider(Qt::Horizontal);
    later->setRange(0, 100);
    column->insertWidget(0, later);
    area.show();
    QApplication::processEvents();

    QScrollBar& bar = *area.verticalScrollBar();
    ASSERT_GT(bar.maximum(), 0);
    int scrolled = bar.value();
    for (QWidget* control : std::initializer_list<QWidget*>{slider, combo, later}) {
        SCOPED_TRACE(control->metaObject()->className());
        turnWheelDown(*control);
        EXPECT_GT(bar.value(), scrolled);
        scrolled = bar.value();
    }
    EXPECT_EQ(slider->value(), 50);
    EXPECT_EQ(later->value(), 0);
    EXPECT_EQ(combo->currentIndex(), 0);

    QSlider outside(Qt::Horizontal);
    outside.setRange(0, 100);
    outside.setValue(50);
    outside.show();
    turnWheelDown(outside);
    EXPECT_NE(outside.value(), 50);
}

}  // namespace
}  // namespace glimra::ui
