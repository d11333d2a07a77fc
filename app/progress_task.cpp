/*
 * Runs a piece of work on its own thread while the caller waits in a nested event loop, which
 * keeps the progress dialog alive. The work reports into TaskProgress, and a 30 ms timer on the
 * GUI thread copies those reports to the dialog, so the worker never touches a widget through it.
 * Cancel only raises a flag for the work to notice; the call returns, or rethrows what the work
 * threw, after the thread has ended.
 */
#include "app/progress_task.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

namespace {

std::atomic<int> dialogDelay{400};

// What the work reports from its threads, read by the GUI thread's timer.
class TaskProgress : public work::ProgressObserver {
 public:
  // Two independent stores: the timer may pair a new count with an old total, which affects only
  // the percentage shown until a later poll.
  void Progress(std::int64_t done, std::int64_t total) const override {
    done_.store(done, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
  }
  bool CancelRequested() const override { return cancel_.load(std::memory_order_relaxed); }
  void StepStarted(std::string_view label) const override {
    const std::lock_guard lock(mutex_);
    // Copied, because the view's characters need not outlive this call.
    step_ = QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
    stepChanged_ = true;
  }

  // The label of the step begun since the last call, if any.
  std::optional<QString> TakeNewStep() {
    // If several steps begin between two polls, only the latest label is returned.
    const std::lock_guard lock(mutex_);
    if (!stepChanged_) return std::nullopt;
    stepChanged_ = false;
    return step_;
  }

  void RequestCancel() { cancel_.store(true, std::memory_order_relaxed); }
  int Percent() const {
    const std::int64_t total = total_.load(std::memory_order_relaxed);
    const std::int64_t done = done_.load(std::memory_order_relaxed);
    // Stays at 0 until a total is reported; 1 of 3 gives 33.
    return total > 0 ? static_cast<int>(done * 100 / total) : 0;
  }

 private:
  // Mutable because the observer's reporting methods are const.
  mutable std::atomic<std::int64_t> done_{0};
  mutable std::atomic<std::int64_t> total_{0};
  std::atomic<bool> cancel_{false};
  mutable std::mutex mutex_;
  mutable QString step_;
  mutable bool stepChanged_ = false;
};

// Holds back the user's input to everything but the progress dialog while work runs: before the dialog
// shows (it is modal only once shown), and after Cancel hid it while the work winds down.
class InputBlocker : public QObject {
 public:
  explicit InputBlocker(QWidget* allowed) : allowed_(allowed) { qApp->installEventFilter(this); }
  ~InputBlocker() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::Drop:
      case QEvent::Close: {
        auto* widget = qobject_cast<QWidget*>(watched);
        // True swallows the event. The dialog and its children are let through so Cancel works, as
        // are objects that aren't widgets, such as the window handles Qt delivers input to first.
        return widget && widget != allowed_ && !allowed_->isAncestorOf(widget);
      }
      default:
        return false;
    }
  }

 private:
  QWidget* allowed_;
};

}  // namespace

void SetProgressDialogDelay(int milliseconds) { dialogDelay.store(milliseconds); }

void RunWithProgress(QWidget* parent, const QString& title, std::vector<work::StepProgress::Step> steps,
                     const std::function<void(work::StepProgress&)>& work) {
  TaskProgress progress;
  const QString firstLabel = steps.empty() ? QString() : QString::fromStdString(steps.front().label);
  work::StepProgress stepProgress(&progress, std::move(steps));
  QProgressDialog dialog(firstLabel, QStringLiteral("Cancel"), 0, 100, parent);
  dialog.setWindowTitle(title);
  dialog.setWindowModality(Qt::ApplicationModal);
  // Otherwise reaching 100 would reset and hide the dialog while the work may still be running.
  dialog.setAutoReset(false);
  dialog.setAutoClose(false);
  dialog.setMinimumDuration(dialogDelay.load());  // the dialog shows itself once this has passed
  QObject::connect(&dialog, &QProgressDialog::canceled, [&progress] { progress.RequestCancel(); });
  const InputBlocker blocker(&dialog);

  QEventLoop loop;
  std::atomic<bool> finished{false};
  std::exception_ptr failure;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // Tested before cancellation: after Cancel the loop must still run until the worker finishes,
    // and this is its only way out.
    if (finished.load()) return loop.quit();
    if (dialog.wasCanceled()) return;
    if (const std::optional<QString> step = progress.TakeNewStep()) dialog.setLabelText(*step);
    dialog.setValue(progress.Percent());
  });
  poll.start(30);

  std::thread worker([&] {
    try {
      work(stepProgress);
    } catch (...) {
      // An exception leaving the thread's function would terminate the program, so it is carried
      // over to the caller's thread.
      failure = std::current_exception();
    }
    finished.store(true);
  });
  loop.exec();
  // Joined before `failure` is read and before the locals the worker refers to are destroyed.
  worker.join();
  if (failure) std::rethrow_exception(failure);
}
