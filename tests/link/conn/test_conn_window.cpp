// The thin connection window over the manager: pages and captions follow the manager, the
// selector and the tabs stay in step, the apply button switches the current page.
#include "core/cmdline.h"
#include "link/conn/conn_window.h"
#include "platform/hublix.h"
#include "platform/registry.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>

using namespace zlink;

namespace {

QApplication* App() {
    static int argc = 1;
    static char name[] = "test_conn_window";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

TEnumAdaptersFn TwoAdapters() {
    return [](uint8_t* buf, uint32_t* size) {
        const char* ips[] = {"10.0.0.1", "10.1.0.1"};
        const uint32_t need = 2 * kAdapterRecordSize;
        if (*size < need) {
            *size = need;
            return kHublixBufferOverflow;
        }
        std::memset(buf, 0, *size);
        for (int i = 0; i < 2; ++i) {
            uint8_t* r = buf + i * kAdapterRecordSize;
            PutU32(r, i == 0 ? kAdapterRecordSize : 0);
            std::memcpy(r + 432, ips[i], std::strlen(ips[i]));
            std::memcpy(r + 448, "255.255.255.0", 13);
        }
        *size = need;
        return 0;
    };
}

}  // namespace

TEST(ConnWindow, FollowsTheManager) {
    App();
    core::SetCommandLine(QStringList{});
    platform::RegistryKey(core::kKeyZelvo).EraseSection("COM");
    TConnFormOptions o;
    o.enumAdapters = TwoAdapters();
    o.startTimer = false;
    TRSSConnForm form(o);
    ASSERT_TRUE(form.FormCreate());
    TRSSConnWindow w(&form);
    SetRSSConnWindow(&w);
    EXPECT_EQ(w.windowTitle(), "SSR distributor");
    ASSERT_EQ(w.Pages()->count(), 4);
    EXPECT_EQ(w.Pages()->tabText(0), "TCP: 10.0.0.1");
    EXPECT_EQ(w.Pages()->tabText(3), "-");
    EXPECT_EQ(w.AdapterSelector()->count(), 2);
    EXPECT_EQ(w.ApplyButton()->text(), "Not use TCP");
    // The selector moves the tabs to the adapter's TCP page, and back.
    w.AdapterSelector()->setCurrentIndex(1);
    EXPECT_EQ(w.Pages()->currentIndex(), 2);
    EXPECT_EQ(w.ApplyButton()->text(), "Use TCP");
    w.Pages()->setCurrentIndex(1);
    EXPECT_EQ(w.AdapterSelector()->currentIndex(), 0);
    // Apply on the UDP page of adapter 0 stops it.
    QTest::mouseClick(w.ApplyButton(), Qt::LeftButton);
    EXPECT_FALSE(form.PageInUse(1));
    EXPECT_EQ(w.Pages()->tabText(1), "-");
    EXPECT_EQ(w.ApplyButton()->text(), "Use UDP");
    EXPECT_TRUE(ShowRSSConnForm(true));
    EXPECT_FALSE(ShowRSSConnForm(false));
    SetRSSConnWindow(nullptr);
    EXPECT_FALSE(ShowRSSConnForm(true));
    // Closing writes the window's position.
    w.move(40, 50);
    const QRect at = w.geometry();
    form.FinalizeTranspotrs();
    EXPECT_EQ(form.LoadWindowRect(QRect(), QSize(10000, 10000)), at);
}
