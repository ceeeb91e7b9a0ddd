#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/inspectors/inspector_controls.h"
#include "Glimra/render/cinematic_filter.h"
#include "Glimra/render/favorite_filters_manager.h"

class QLabel;
class QHBoxLayout;
class QScrollArea;

// The editor's inline panel for film looks: the filter layers as chips, the catalogue's looks one
// tab at a time as tiles with favourite hearts, and the intensity of the selected layer. It keeps
// only the chosen tab; everything else follows the editor.
//
// Thread: GUI.
namespace glimra::inspectors {

class InlineFilterPanel final : public InlinePanelFrame {
public:
    // The editor and the favourites must outlive the panel; `onClose` asks the window to hide it.
    InlineFilterPanel(editor::TimelineEditor& editor, render::FavoriteFiltersManager& favorites,
                      std::function<void()> onClose, QWidget* parent = nullptr);
    ~InlineFilterPanel() override;

    // For tests and the editor window.
    PillButton& addLayerButton() { return *addLayer_; }
    QPushButton& closeButton() { return *close_; }
    const std::vector<PillButton*>& chips() const { return chips_; }
    const std::vector<PillButton*>& tabs() const { return tabs_; }
    const std::vector<FilterThumbnailButton*>& tiles() const { return tiles_; }
    DoubleSlider& intensitySlider() { return *intensity_; }
    QWidget& intensityRow() { return *intensityRow_; }
    QString intensityText() const;
    render::FilterCategory selectedCategory() const { return category_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void buildHeader();
    void buildIntensityRow();
    void refresh();
    void rebuildChips(const std::vector<model::EffectSegment>& layers, std::optional<Uuid> selected);
    void rebuildTiles(std::optional<model::CinematicFilterId> selectedLook);
    void selectCategory(render::FilterCategory category);
    void intensityChanged(double value);
    void endIntensityGesture();

    editor::TimelineEditor& editor_;
    render::FavoriteFiltersManager& favorites_;
    std::function<void()> onClose_;
    render::FilterCategory category_ = render::FilterCategory::none;

    PillButton* addLayer_ = nullptr;
    QPushButton* close_ = nullptr;
    QWidget* chipScroll_ = nullptr;  // the chip row's scroll area
    QHBoxLayout* chipRow_ = nullptr;
    std::vector<PillButton*> chips_;
    std::vector<PillButton*> tabs_;
    QHBoxLayout* tileRow_ = nullptr;
    std::vector<FilterThumbnailButton*> tiles_;
    QWidget* intensityRow_ = nullptr;
    DoubleSlider* intensity_ = nullptr;
    QLabel* intensityValue_ = nullptr;
    // The layer the intensity row was shown for, and whether its gesture is open.
    std::optional<Uuid> intensityLayer_;
    std::optional<Uuid> gestureLayer_;
    std::string chipsShown_;
    std::string tilesShown_;
    dispatch::Subscription favoritesSubscription_;
};

}  // namespace glimra::inspectors
