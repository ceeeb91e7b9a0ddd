#pragma once

#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "Glimra/app/core/content_view.h"
#include "Glimra/app/recorder_widgets.h"

namespace glimra::app {

// The header row of the recorder screen: the logo and "glimra", "/ " and the current recording
// project's name (cut at its end when long), then at the right the Timeline tab (only while there
// is something to edit), Import, Projects and Settings.
// Thread: GUI.
class MainPanel final : public QWidget {
    Q_OBJECT

public:
    MainPanel(ContentView& view, QWidget* parent = nullptr);

    ElidedLabel* projectLabel() const { return project_; }
    QToolButton* timelineButton() const { return timeline_; }
    QToolButton* importButton() const { return import_; }
    QToolButton* projectsButton() const { return projects_; }
    QToolButton* settingsButton() const { return settings_; }

private:
    void showProjectName();
    void updateTimelineButton();

    ContentView& view_;
    ElidedLabel* project_;
    QToolButton* timeline_;
    QToolButton* import_;
    QToolButton* projects_;
    QToolButton* settings_;
};

}  // namespace glimra::app
