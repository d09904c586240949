#include "core/dlg_forms.h"
#include "core/progress_forms.h"
#include "core/progress_texts.h"
#include "tests/support/qt_app_env.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <thread>

using namespace core;

namespace {

[[maybe_unused]] ::testing::Environment* const g_env = testsupport::AddQtAppEnv(
    [] {
        DialogTexts().Select(kLangEnglish);
        ProgressTexts().Select(kLangEnglish);
    },
    [] { FreeLoaderForm(); });

template <class T>
T* FindModal(const char* objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == objectName)
            if (auto* t = qobject_cast<T*>(w))
                return t;
    return nullptr;
}

// Runs fn once the named dialog is up (polling, so it works inside the modal loop).
void WhenShown(const char* objectName, std::function<void(QDialog*)> fn) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [=] {
        if (QDialog* d = FindModal<QDialog>(objectName)) {
            timer->stop();
            timer->deleteLater();
            fn(d);
        }
    });
    timer->start(5);
}

}  // namespace

TEST(CountdownBoxForm, PressesItsDefaultByItself) {
    QElapsedTimer t;
    t.start();
    const uint16_t r = WaitUserSolution("Recorder does not answer", 3, wbOK | wbCancel, 3, mrOk, 20);
    EXPECT_EQ(r, mrOk);
    EXPECT_GE(t.elapsed(), 50);
    EXPECT_EQ(WaitUserSolution("x", 2, wbYes | wbNo, 2, mrYes, 10), mrYes);
}

TEST(CountdownBoxForm, PauseAndNoDefault) {
    QString labelWhilePaused, labelLater;
    WhenShown("WaitUserSolutionDlg", [&](QDialog* d) {
        auto* box = static_cast<TWaitUserSolutionDlg*>(d);
        EXPECT_TRUE(box->PauseBtn->isVisible());
        EXPECT_EQ(box->windowTitle(), "Confirmation");
        EXPECT_EQ(box->height(), 168);
        box->PauseBtn->setChecked(true);
        QTimer::singleShot(250, box, [=, &labelWhilePaused] { labelWhilePaused = box->TimerLbl->text(); });
        QTimer::singleShot(600, box, [=, &labelLater] {
            labelLater = box->TimerLbl->text();
            box->ButtonFor(mrCancel)->click();
        });
    });
    // Without the pause, OK would have been pressed after 300 ms.
    EXPECT_EQ(WaitUserSolution("x", 3, wbOK | wbCancel, 3, mrOk, 100), mrCancel);
    EXPECT_FALSE(labelWhilePaused.isEmpty());
    EXPECT_EQ(labelWhilePaused, labelLater);

    // Default 9 names no button: the countdown runs out and nothing is pressed.
    bool stillOpen = false;
    WhenShown("WaitUserSolutionDlg", [&](QDialog* d) {
        auto* box = static_cast<TWaitUserSolutionDlg*>(d);
        EXPECT_EQ(box->height(), 196);
        QTimer::singleShot(120, box, [=, &stillOpen] {
            stillOpen = box->isVisible();
            box->ButtonFor(mrAll)->click();
        });
    });
    EXPECT_EQ(WaitUserSolution("x", 2, wbOK | wbAll, 2, 9, 10), mrAll);
    EXPECT_TRUE(stillOpen);

    // No interval: no countdown and no pause button.
    WhenShown("WaitUserSolutionDlg", [&](QDialog* d) {
        auto* box = static_cast<TWaitUserSolutionDlg*>(d);
        EXPECT_FALSE(box->PauseBtn->isVisible());
        EXPECT_FALSE(box->WaitTimer->isActive());
        d->reject();  // Escape with Cancel offered
    });
    EXPECT_EQ(WaitUserSolution("x", 0, wbOK | wbCancel, 10, mrOk, 0), mrCancel);
}

TEST(QueryForms, InputAndListQueries) {
    WhenShown("InputQueryMRDlg", [](QDialog* d) {
        d->findChild<QLineEdit*>("InputStr")->setText("edited");
        EXPECT_EQ(d->findChild<QPushButton*>("OKBtn")->text(), "Yes");
        d->findChild<QPushButton*>("AllBtn")->click();
    });
    QString value = "start";
    EXPECT_EQ(InputQueryMR("Caption", "Name:", value), mrAll);
    EXPECT_EQ(value, "edited");

    WhenShown("InputQueryMRDlg", [](QDialog* d) {
        d->findChild<QLineEdit*>("InputStr")->setText("dropped");
        d->findChild<QPushButton*>("CancelBtn")->click();
    });
    EXPECT_EQ(InputQueryMR("Caption", "Name:", value), mrCancel);
    EXPECT_EQ(value, "edited");

    int selected = -2;
    WhenShown("InputQueryListDlg", [&](QDialog* d) {
        selected = d->findChild<QComboBox*>("QuerySltr")->currentIndex();
        d->findChild<QPushButton*>("OKBtn")->click();
    });
    const QStringList three{"a", "b", "c"};
    int index = 7;
    EXPECT_EQ(QueryFromList("Pick", "One of", &three, index), mrOk);
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(index, 2);

    WhenShown("InputQueryListDlg", [](QDialog* d) { d->findChild<QPushButton*>("CancelBtn")->click(); });
    const QStringList empty;
    index = 3;
    EXPECT_EQ(QueryFromList("Pick", "One of", &empty, index), mrCancel);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(QueryFromList("Pick", "One of", nullptr, index), 0);

    TInfoForm* info = ShowInfoForm("Working");
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->InfoStr->text(), "Working");
    delete info;
}

TEST(LoaderForm, PanelsSurviveClosingAndTheSheetEmpties) {
    QWidget* sheet = ShowLoaderForm();
    TLoaderForm* loader = LoaderForm();
    ASSERT_TRUE(loader && loader->isVisible());
    EXPECT_EQ(loader->windowTitle(), "Progress");
    QPointer<TProgressForm> a = new TProgressForm(QPoint(), "a", 100, sheet);
    QPointer<TProgressForm> b = new TProgressForm(QPoint(), "b", 100, sheet);
    EXPECT_EQ(loader->PanelCount(), 2);
    EXPECT_EQ(a->State().Maximum(), 99);

    // A worker moves the bar through the window.
    std::thread worker([p = QPointer<QObject>(b.data())] {
        PostWindowMessage(p, WM_PROGRESS_SETPOS, 0, 40);
        PostWindowMessage(p, WM_PROGRESS_STEPIT, 0, 0);
    });
    worker.join();
    QElapsedTimer wait;
    wait.start();
    while (b->State().Position() != 41 && wait.elapsed() < 2000)
        QApplication::processEvents();
    EXPECT_EQ(b->State().Position(), 41);
    EXPECT_EQ(b->ProgressIndicator->value(), 41);
    EXPECT_EQ(b->ProgressValueLbl->text(), "41");

    // Closing the window cancels and hides the panels; their owners still hold them.
    loader->close();
    QApplication::processEvents();
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(loader->isVisible());
    EXPECT_EQ(a->CancelFlag(), -1);
    EXPECT_EQ(b->MessageResult(WM_PROGRESS_CANCELFLAG), -1);
    EXPECT_EQ(b->MessageResult(WM_PROGRESS_CANCELCOUNT), 1);
    EXPECT_FALSE(a->isVisible());

    ShowLoaderForm();
    delete a.data();
    EXPECT_TRUE(loader->LoaderPageControl->isTabVisible(0));
    delete b.data();
    EXPECT_FALSE(loader->LoaderPageControl->isTabVisible(0));
    EXPECT_EQ(loader->QueueTimerTick(), TLoaderQueue::TTick::Blocked);
    EXPECT_FALSE(loader->isVisible());  // nothing left to show

    // A floating panel closed by the user is cancelled, not freed.
    QPointer<TProgressForm> f = new TProgressForm(QPoint(5000, 5000), "float", 10, nullptr);
    // Beyond the screen: pulled in so that the 369 x 46 panel ends at the screen's edges.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(f->pos(), QPoint(screen.width() - 369, screen.height() - 46));
    f->CancelBtn->click();
    f->close();
    QApplication::processEvents();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->CancelCount(), 1);
    delete f.data();
}

// A transfer's panel docked while the queue sheet shows: its sheet comes to the front and
// the panel's top line names its file.
TEST(LoaderForm, ADockedPanelShowsItsSheetAndNamesItsFile) {
    auto item = std::make_shared<TLoaderStdQueueItem>();
    item->OnHandle = [](const QString&, const TLoaderQueueItemPtr&) { return false; };
    AddLoaderQueueItem("17: FILE0001.ZDB", item);
    TLoaderForm* loader = LoaderForm();
    ASSERT_TRUE(loader);
    ASSERT_EQ(loader->LoaderPageControl->currentWidget(), loader->QueueList);
    auto* panel = new TProgressForm(QPoint(), "17: FILE0002.ZDB", 100, ShowLoaderForm());
    EXPECT_EQ(loader->LoaderPageControl->currentWidget(), loader->ProgressSheet);
    EXPECT_EQ(panel->ProgressStatusLbl->text(), "17: FILE0002.ZDB");
    delete panel;
    FreeLoaderForm();
}

TEST(LoaderForm, QueueWaitsForModalDialogsAndPause) {
    std::vector<int> order;
    for (int id : {1, 2, 3}) {
        auto it = std::make_shared<TLoaderStdQueueItem>();
        it->OnHandle = [&order, id](const QString&, const TLoaderQueueItemPtr&) {
            order.push_back(id);
            return false;
        };
        AddLoaderQueueItem(QString::number(id), it);
    }
    TLoaderForm* loader = LoaderForm();
    ASSERT_TRUE(loader);
    EXPECT_EQ(loader->QueueList->count(), 3);
    EXPECT_EQ(loader->LoaderPageControl->currentWidget(), loader->QueueList);
    for (int i = 0; i < 4; ++i)
        loader->QueueTimerTick();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 1}));

    loader->PauseBtn->setChecked(true);
    EXPECT_EQ(loader->QueueTimerTick(), TLoaderQueue::TTick::Blocked);
    loader->PauseBtn->setChecked(false);

    TLoaderQueue::TTick during = TLoaderQueue::TTick::Handled;
    WhenShown("WaitUserSolutionDlg", [&](QDialog* d) {
        during = loader->QueueTimerTick();
        static_cast<TWaitUserSolutionDlg*>(d)->ButtonFor(mrOk)->click();
    });
    WaitUserSolution("modal", 2, wbOK, 0, mrOk, 0);
    EXPECT_EQ(during, TLoaderQueue::TTick::Blocked);
    EXPECT_EQ(order.size(), 4u);
    EXPECT_TRUE(loader->QueueTimer->isActive());
    loader->Queue().Clear();
}
