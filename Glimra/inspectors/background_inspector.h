#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPushButton>
#include <QWidget>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/inspectors/core/background_image_cleanup.h"
#include "Glimra/inspectors/inspector_controls.h"
#include "Glimra/model/video_background.h"

class QLabel;
class QGridLayout;

// The editor's background inspector: the 17 background presets, the custom PNG (upload, replace,
// remove), the frosted-glass look, the inset, corners and shadow of the video, a particle overlay,
// and the cursor glow and click ripple. Every change goes straight into the project as one undo step
// (a slider's drag one in all); images the project lets go of are deleted once nothing names them.
//
// Thread: GUI.
namespace glimra::inspectors {

// The dialogs the inspector opens, injected so that tests never open one.
struct BackgroundInspectorDialogs {
    // The PNG file importer: the chosen files (empty when cancelled), or the importer's error text.
    struct Choice {
        std::vector<std::filesystem::path> files;
        std::optional<std::string> error;
    };
    std::function<Choice(QWidget* parent)> choosePNG;
    // The colour chooser: the picked colour, or none when cancelled.
    std::function<std::optional<QColor>(QWidget* parent, const QColor& current)> chooseColor;
    // Presents an alert with one "OK" button and returns once it is dismissed.
    std::function<void(QWidget* parent, const QString& title, const QString& message)> presentAlert;

    // The platform's file dialog, colour dialog and message box.
    static BackgroundInspectorDialogs standard();
};

// The swatch of one preset: its look in small, its name, and a ring when selected.
class BackgroundPresetButton final : public QPushButton {
public:
    BackgroundPresetButton(const QString& name, const model::VideoBackground& background, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QString name() const { return name_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    model::VideoBackground background_;
    bool selected_ = false;
};

class BackgroundInspector final : public QWidget {
public:
    // The editor must outlive the inspector.
    explicit BackgroundInspector(editor::TimelineEditor& editor,
                                 BackgroundInspectorDialogs dialogs = BackgroundInspectorDialogs::standard(),
                                 QWidget* parent = nullptr);
    ~BackgroundInspector() override;

    // For tests.
    const std::vector<BackgroundPresetButton*>& presetButtons() const { return presetButtons_; }
    QPushButton& imageButton() { return *imageButton_; }
    QString canvasText() const;
    QWidget& customImageRow() { return *customRow_; }
    QString customImageNameText() const;
    QPushButton& removeImageButton() { return *removeImage_; }
    QWidget& lookSection() { return *lookSection_; }
    QWidget& frostedRows() { return *frostedRows_; }
    QWidget& particleRows() { return *particleRows_; }
    QWidget& cursorSection() { return *cursorSection_; }
    QCheckBox& particleToggle() { return *particleToggle_; }
    const std::vector<PillButton*>& particleChips() const { return particleChips_; }
    DoubleSlider& insetSlider() { return *inset_; }
    DoubleSlider& cornersSlider() { return *corners_; }
    QString insetText() const;
    QString particleOpacityText() const;
    QPushButton& tintWell() { return *tintWell_; }
    BackgroundImageCleanup& imageCleanup() { return *cleanup_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildPresetGrid(QVBoxLayout* column);
    void layOutPresets(int columns);
    void buildImageRows(QVBoxLayout* column);
    void buildLookSection(QVBoxLayout* column);
    void buildCursorSection(QVBoxLayout* column);
    // A labelled slider over a field; `text` gives its value text (none: no value text).
    DoubleSlider* addSlider(QVBoxLayout* rows, QWidget* parent, const QString& label, double minimum, double maximum,
                            int valueWidth, std::function<void(double)> write, QLabel** value);
    QPushButton* addColorWell(QVBoxLayout* rows, QWidget* parent, const QString& label,
                              std::function<std::string()> read, std::function<void(const std::string&)> write);
    void importPressed();
    void refresh();
    void refreshThumbnail(const model::VideoBackground& background);

    editor::TimelineEditor& editor_;
    BackgroundInspectorDialogs dialogs_;
    std::unique_ptr<BackgroundImageCleanup> cleanup_;
    std::vector<BackgroundPresetButton*> presetButtons_;
    QGridLayout* presetGrid_ = nullptr;
    int presetColumns_ = 0;
    QPushButton* imageButton_ = nullptr;
    QLabel* canvasLabel_ = nullptr;
    QWidget* customRow_ = nullptr;
    QLabel* thumbnail_ = nullptr;
    std::optional<std::string> thumbnailPath_;
    QLabel* customName_ = nullptr;
    QLabel* customSize_ = nullptr;
    QPushButton* removeImage_ = nullptr;
    QWidget* lookSection_ = nullptr;
    QWidget* frostedRows_ = nullptr;
    DoubleSlider* blur_ = nullptr;
    QLabel* blurValue_ = nullptr;
    QPushButton* tintWell_ = nullptr;
    DoubleSlider* saturation_ = nullptr;
    DoubleSlider* noise_ = nullptr;
    DoubleSlider* inset_ = nullptr;
    QLabel* insetValue_ = nullptr;
    DoubleSlider* corners_ = nullptr;
    QLabel* cornersValue_ = nullptr;
    QCheckBox* shadow_ = nullptr;
    QCheckBox* particleToggle_ = nullptr;
    QWidget* particleRows_ = nullptr;
    std::vector<PillButton*> particleChips_;
    std::vector<PillButton*> densityButtons_;
    DoubleSlider* particleOpacity_ = nullptr;
    QLabel* particleOpacityValue_ = nullptr;
    QWidget* cursorSection_ = nullptr;
    QCheckBox* glowToggle_ = nullptr;
    QWidget* glowRows_ = nullptr;
    QPushButton* glowWell_ = nullptr;
    DoubleSlider* glowRadius_ = nullptr;
    QLabel* glowRadiusValue_ = nullptr;
    DoubleSlider* glowOpacity_ = nullptr;
    QLabel* glowOpacityValue_ = nullptr;
    QCheckBox* ripple_ = nullptr;
    std::vector<std::function<void()>> wellRefreshers_;
};

}  // namespace glimra::inspectors
