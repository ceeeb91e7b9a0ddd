#pragma once

#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWidget>

#include "Glimra/app/core/content_view.h"
#include "Glimra/app/core/takes_section_state.h"

namespace glimra::app {

class ElidedLabel;
class GlimraButton;
class GlimraRecordButton;
class GlimraStatusPill;

// A small spinning arc: the "work under way" indicator.
// Thread: GUI.
class Spinner final : public QWidget {
    Q_OBJECT

public:
    Spinner(const QColor& color, int diameter, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor color_;
    QVariantAnimation spin_;
    double angle_ = 0;
};

// One mark per committed take, and a lighter one for the take that runs or is being saved; each
// mark's tooltip names its take ("Clip 2").
// Thread: GUI.
class TakeStrip final : public QWidget {
    Q_OBJECT

public:
    explicit TakeStrip(QWidget* parent = nullptr);
    void setMarks(std::vector<TakesSectionState::Mark> marks, bool liveMark);
    size_t markCount() const { return marks_.size(); }
    bool hasLiveMark() const { return liveMark_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRectF markRect(size_t index) const;

    std::vector<TakesSectionState::Mark> marks_;
    bool liveMark_ = false;
};

// The bottom bar of the recorder screen: the take strip, the row of "Delete last clip", the record
// button and "Done", and the status line.
// Thread: GUI.
class TakesSection final : public QWidget {
    Q_OBJECT

public:
    TakesSection(ContentView& view, QWidget* parent = nullptr);

    TakeStrip* strip() const { return strip_; }
    QToolButton* deleteButton() const { return delete_; }
    GlimraRecordButton* recordButton() const { return record_; }
    QToolButton* doneButton() const { return done_; }
    QLabel* durationLabel() const { return duration_; }
    // The status line's page for a status, and the text it shows now.
    QWidget* statusPage() const { return status_->currentWidget(); }
    TakesSectionState::Status status() const { return state_.status; }
    QString statusText() const;
    GlimraButton* statusDoneButton() const { return statusDone_; }
    GlimraButton* editButton() const { return edit_; }

private:
    QWidget* makeControlRow();
    QWidget* makeStatusLine();
    void refresh();
    void refreshRecordButton();

    ContentView& view_;
    TakesSectionState state_;
    TakeStrip* strip_;
    QToolButton* delete_ = nullptr;
    GlimraRecordButton* record_ = nullptr;
    QToolButton* done_ = nullptr;
    QStackedWidget* status_ = nullptr;
    QLabel* duration_ = nullptr;
    QLabel* takeLabel_ = nullptr;
    QLabel* dual_ = nullptr;
    QLabel* saving_ = nullptr;
    QLabel* clips_ = nullptr;
    GlimraButton* statusDone_ = nullptr;
    ElidedLabel* file_ = nullptr;
    GlimraButton* edit_ = nullptr;
    QLabel* ready_ = nullptr;
    QLabel* noDevice_ = nullptr;
};

}  // namespace glimra::app
