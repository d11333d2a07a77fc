#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "app/Unit1.h"
#include "app/image_view.h"
#include "controls/EditHex.h"

// What an error box showed before the user pressed OK.
struct ShownBox {
  QString title;
  QString text;
  QMessageBox::Icon icon;
};

// Watches for message boxes while it lives, notes what each showed and presses OK on it, as a user would.
class MessageBoxWatcher {
 public:
  MessageBoxWatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      boxes.push_back({box->windowTitle(), box->text(), box->icon()});
      QTest::keyClick(box, Qt::Key_Return);
    });
    timer_.start(5);
  }
  std::vector<ShownBox> boxes;

 private:
  QTimer timer_;
};

// One wait for a modal dialog, polled by its timer (see OnNextModal).
struct PendingModal {
  QTimer timer;
  QElapsedTimer clock;
  const char* waitingFor = "";
  bool acted = false;
  bool ended = false;
  QPointer<QWidget> handled;  // null once the dialog is gone
};

// Every wait of the test. A test that ends early (a failed assertion) must not leave one behind to act on a
// later test's dialog: the fixture's TearDown ends them all and frees them, outside their timers' calls.
inline std::vector<PendingModal*>& PendingModals() {
  static std::vector<PendingModal*> waits;
  return waits;
}

// Ends a wait; called from its own timer's signal, so it is freed later, in TearDown.
inline void FinishPendingModal(PendingModal* wait) {
  wait->timer.stop();
  wait->ended = true;
}

inline void EndPendingModals() {
  for (PendingModal* wait : PendingModals()) {
    if (!wait->acted && !wait->ended) ADD_FAILURE() << wait->waitingFor << " never opened";
    delete wait;
  }
  PendingModals().clear();
}

// Acts on the next modal dialog of type Dialog as soon as it is shown, as a user would; polls, so a slow
// machine only delays it. Nothing here may hang a test: when no such dialog shows up within the deadline, or
// the dialog is still open that long after the action, the test fails saying what it waited for, and a
// dialog left open is closed so that the command waiting on it returns.
template <class Dialog, class Action>
void OnNextModal(Action action, const char* waitingFor = "the dialog", int deadlineMs = 60000) {
  auto* wait = new PendingModal;
  wait->waitingFor = waitingFor;
  wait->clock.start();
  PendingModals().push_back(wait);
  QObject::connect(&wait->timer, &QTimer::timeout, [wait, action, deadlineMs] {
    const bool late = wait->clock.elapsed() > deadlineMs;
    if (!wait->acted) {
      auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
      if (dialog && dialog->isVisible()) {
        wait->acted = true;
        wait->handled = dialog;
        wait->clock.restart();
        action(dialog);
      } else if (late) {
        ADD_FAILURE() << "waited " << deadlineMs << " ms for " << wait->waitingFor << " to open";
        FinishPendingModal(wait);
      }
      return;
    }
    if (!wait->handled || !wait->handled->isVisible()) return FinishPendingModal(wait);
    if (late) {
      ADD_FAILURE() << wait->waitingFor << " was still open " << deadlineMs << " ms after the test acted on it";
      if (auto* dialog = qobject_cast<QDialog*>(wait->handled.data())) dialog->reject();
      FinishPendingModal(wait);
    }
  });
  wait->timer.start(10);
}

// Chooses `path` in the next file dialog and accepts it, through the dialog's own interface: typing the
// name and pressing Return races with the name field's completer popup, which can take the Return.
// selectFile() sets the folder and clears any selection in the file list (which would otherwise win over
// the typed name), but leaves the name field alone while it has the focus, so the name is also put there.
inline void ChooseFileInNextDialog(const QString& path, const char* which) {
  OnNextModal<QFileDialog>(
      [path](QFileDialog* dialog) {
        dialog->selectFile(path);
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
          name->setText(QFileInfo(path).fileName());
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, through the public slot
      },
      which);
}

// The window as a user meets it: created, shown and active.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm1>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ActivateWindow();
  }

  void TearDown() override { EndPendingModals(); }

  // The window active again, as after a user clicks it: its shortcuts work only while it is.
  void ActivateWindow() {
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  template <class Widget>
  Widget* Child(const char* name) const {
    auto* widget = form->findChild<Widget*>(QString::fromLatin1(name));
    if (!widget) ADD_FAILURE() << "no control " << name;
    return widget;
  }

  TEditHex* Field(const char* name) const { return Child<TEditHex>(name); }
  ImageView* Image() const { return Child<ImageView>("Image1"); }
  QStringList MemoLines() const { return Child<QPlainTextEdit>("Memo1")->toPlainText().split(QLatin1Char('\n')); }

  // Clicks a command button as a user does; returns the error boxes it showed.
  std::vector<ShownBox> Click(const char* button) {
    MessageBoxWatcher watcher;
    QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton);
    QApplication::processEvents();
    return watcher.boxes;
  }

  // Brings the wave page holding `widget` to the front, as clicking its tab does.
  void ShowPageOf(QWidget* widget) {
    auto* pages = Child<QTabWidget>("PageControl2");
    for (QWidget* w = widget; w; w = w->parentWidget())
      if (const int index = pages->indexOf(w); index >= 0) pages->setCurrentIndex(index);
  }

  // Replaces a field's text by selecting it all and typing, as a user does.
  void Type(const char* name, const QString& text) {
    TEditHex* field = Field(name);
    ShowPageOf(field);
    field->setFocus();
    field->selectAll();
    if (text.isEmpty()) QTest::keyClick(field, Qt::Key_Delete);
    else QTest::keyClicks(field, text);
  }

  std::unique_ptr<TForm1> form;
};
