/*
 * Builds the recorder's header row once, in the constructor, and afterwards changes only the
 * project's name and whether the Timeline button shows. Clicks go out to the ContentView, as calls
 * or as new values of what it is showing; changes come back through the watches at the end of the
 * constructor. Both update methods read the view afresh instead of keeping a copy, so the view has
 * to outlive the panel.
 */
#include "Glimra/app/main_panel.h"

#include <QHBoxLayout>

#include "Glimra/app/glimra_logo.h"
#include "Glimra/app/qt_look.h"
#include "Glimra/app/recorder_widgets.h"

namespace glimra::app {

MainPanel::MainPanel(ContentView& view, QWidget* parent) : QWidget(parent), view_(view) {
    const model::Palette& colors = model::palette();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto* logoGroup = new QWidget(this);
    auto* logoRow = new QHBoxLayout(logoGroup);
    logoRow->setContentsMargins(0, 0, 0, 0);
    logoRow->setSpacing(5);
    auto* logo = new QLabel(logoGroup);
    logo->setPixmap(glimraLogo(20, devicePixelRatioF()));
    logoRow->addWidget(logo);
    auto* name = textLabel(QStringLiteral("glimra"), 18, QFont::Bold, toQColor(colors.accent), logoGroup);
    logoRow->addWidget(name);
    row->addWidget(logoGroup);

    // Also the flexible space that pushes the tabs to the right.
    project_ = new ElidedLabel(this);
    project_->setFont(glimraFont(13));
    QPalette palette = project_->palette();
    palette.setColor(QPalette::WindowText, toQColor(colors.textTertiary));
    project_->setPalette(palette);
    row->addWidget(project_, 1);

    timeline_ = capsuleButton("film", QStringLiteral("Timeline"), toQColor(colors.accent),
                              withOpacity(colors.accent, 0.15), QStringLiteral("Open Timeline Editor"), this);
    import_ = capsuleButton("square.and.arrow.down", QStringLiteral("Import"), toQColor(colors.textPrimary),
                            QColor::fromRgbF(1, 1, 1, 0.06), QStringLiteral("Import video files into editor"), this);
    projects_ = symbolButton("folder", toQColor(colors.textTertiary), 15, QStringLiteral("Projects"), this);
    settings_ = symbolButton("gearshape", toQColor(colors.textTertiary), 15, QStringLiteral("Settings"), this);
    for (QToolButton* button : {timeline_, import_, projects_, settings_})
        row->addWidget(button);

    connect(timeline_, &QToolButton::clicked, this, [this] { view_.openTimelineEditor(); });
    connect(import_, &QToolButton::clicked, this, [this] { view_.importVideoFiles(); });
    connect(projects_, &QToolButton::clicked, this, [this] { view_.showingProjectSheet.set(true); });
    // Settings toggles, so a second click hides what the first one showed. Projects above only
    // sets true: nothing in this row takes its sheet away.
    connect(settings_, &QToolButton::clicked, this,
            [this] { view_.showingSettings.set(!view_.showingSettings.value()); });

    watch(view.settings().currentProject(), this, [this](const auto&) { showProjectName(); });
    RecorderEngine& recorder = view.recorder();
    // The three watches drop the value they are given and ask the view again, so the rule stays in
    // showsTimelineButton() alone. If that rule comes to depend on another value, it needs a watch
    // here too, or the button goes stale.
    watch(recorder.lastRecordedFile(), this, [this](const auto&) { updateTimelineButton(); });
    watch(recorder.recordingSegments(), this, [this](const auto&) { updateTimelineButton(); });
    watch(view.loadedEditor, this, [this](const auto&) { updateTimelineButton(); });
}

void MainPanel::showProjectName() {
    const auto& project = view_.settings().currentProject().value();
    // A project named Demo reads "/ Demo". Without a project only the text goes: the label stays
    // in the row, and its stretch still holds the buttons at the right.
    project_->setFullText(project ? QStringLiteral("/ ") + QString::fromStdString(project->name) : QString());
}

void MainPanel::updateTimelineButton() {
    timeline_->setVisible(view_.showsTimelineButton());
}

}  // namespace glimra::app
