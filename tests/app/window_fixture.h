#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPlainTextEdit>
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

// Acts on the next modal dialog of type Dialog as soon as it is shown, as a user would; polls, so a slow
// machine only delays it.
template <class Dialog, class Action>
void OnNextModal(Action action) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    action(dialog);
  });
  timer->start(10);
}

// The window as a user meets it: created, shown and active.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm1>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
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
