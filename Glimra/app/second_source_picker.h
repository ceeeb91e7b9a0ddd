#pragma once

#include <vector>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "Glimra/app/core/sources_section_model.h"
#include "Glimra/app/sources_widgets.h"

// The rows of the Sources card that choose the second source: the "2nd Source" row with its three
// modes, the second-device row (mode Device), and the "Capture" and "Source" rows (mode Screen,
// with the permission granted).
// Thread: GUI. The model, and the screen service a row shows, must outlive the widgets.
namespace glimra::app {

// One mode of the "2nd Source" row: its symbol and label on a rounded tint while selected.
class SecondSourceModeButton final : public QAbstractButton {
    Q_OBJECT

public:
    SecondSourceModeButton(const SecondSourceOption& option, QWidget* parent = nullptr);
    ContentView::SecondSourceMode mode() const { return mode_; }
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ContentView::SecondSourceMode mode_;
    std::string_view symbol_;
    QString label_;
    bool selected_ = false;
};

// "2nd Source": the symbol of the mode, the title and the three mode buttons.
class SecondSourcePicker final : public QWidget {
    Q_OBJECT

public:
    explicit SecondSourcePicker(SourcesSectionModel& model, QWidget* parent = nullptr);
    const std::vector<SecondSourceModeButton*>& modeButtons() const { return buttons_; }

private:
    QLabel* symbol_;
    std::vector<SecondSourceModeButton*> buttons_;
};

// The second device: "None" and every camera but the main one, and a refresh that also looks for a
// connected phone's screen. Its appearance lists the devices and schedules the rescan.
class SecondaryDevicePicker final : public QWidget {
    Q_OBJECT

public:
    explicit SecondaryDevicePicker(SourcesSectionModel& model, QWidget* parent = nullptr);
    SourcesPicker* picker() const { return picker_; }
    QToolButton* refresh() const { return refresh_; }

private:
    void showDevices();

    SourcesSectionModel& model_;
    SourcesPicker* picker_;
    QToolButton* refresh_;
};

// "Capture": whole display or single window, and a refresh of the lists.
class CaptureModePicker final : public QWidget {
    Q_OBJECT

public:
    CaptureModePicker(SourcesSectionModel& model, capture::ScreenCaptureManager& manager, QWidget* parent = nullptr);
    QToolButton* segment(capture::ScreenCaptureManager::CaptureMode mode) const;
    QToolButton* refresh() const { return refresh_; }

private:
    QToolButton* display_;
    QToolButton* window_;
    QToolButton* refresh_;
};

// "Source": the display picker while capturing displays, the window picker while capturing windows.
class ScreenSourcePicker final : public QWidget {
    Q_OBJECT

public:
    ScreenSourcePicker(SourcesSectionModel& model, capture::ScreenCaptureManager& manager, QWidget* parent = nullptr);
    SourcesPicker* picker() const { return picker_; }
    // Null where the lists choose the screen.
    QPushButton* chooseButton() const { return choose_; }

private:
    void showSources();

    SourcesSectionModel& model_;
    capture::ScreenCaptureManager& manager_;
    QLabel* symbol_;
    SourcesPicker* picker_;
    QPushButton* choose_ = nullptr;
};

}  // namespace glimra::app
