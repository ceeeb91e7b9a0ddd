#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "Glimra/app/core/sources_section_model.h"

// The two warnings of the Sources card while the screen is the second source: the permission row
// (no screen service yet, or no permission) and the source row (permission, but no display or
// window chosen). Both show a title and a hint of at most two lines, with the service's own message
// in place of the default hint when it has one.
// Thread: GUI. The model must outlive the widgets.
namespace glimra::app {

// A warning row: an indent, the warning triangle, the title over the hint, and the buttons the
// caller adds.
class ScreenWarningRow : public QWidget {
    Q_OBJECT

public:
    explicit ScreenWarningRow(QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* hintLabel() const { return hint_; }
    QToolButton* refresh() const { return refresh_; }

protected:
    void showLook(const ScreenWarningLook& look);
    QHBoxLayout* buttons() const { return buttons_; }

private:
    QLabel* title_;
    QLabel* hint_;
    QToolButton* refresh_;
    QHBoxLayout* buttons_;
};

// Its appearance asks the service to check the permission again (as does its refresh); "Relaunch"
// shows while a restart is needed, "Open Settings" where the system has a page to open.
class ScreenPermissionRow final : public ScreenWarningRow {
    Q_OBJECT

public:
    explicit ScreenPermissionRow(SourcesSectionModel& model, QWidget* parent = nullptr);
    QPushButton* relaunchButton() const { return relaunch_; }
    // Null where the system has no settings page for the permission.
    QPushButton* openSettingsButton() const { return openSettings_; }
    // "Choose...", which opens the system's picker; hidden where the lists choose the screen.
    QPushButton* chooseButton() const { return choose_; }

private:
    QPushButton* relaunch_;
    QPushButton* openSettings_ = nullptr;
    QPushButton* choose_ = nullptr;
};

// Its refresh lists the displays and windows again.
class ScreenSourceUnavailableRow final : public ScreenWarningRow {
    Q_OBJECT

public:
    explicit ScreenSourceUnavailableRow(SourcesSectionModel& model, QWidget* parent = nullptr);
};

}  // namespace glimra::app
