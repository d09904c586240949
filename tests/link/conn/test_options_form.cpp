#include "link/conn/options_panel_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace zlink;

TEST(ConnToolsForm, StateRoundTripAndResize) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TRSSConnTools form;
    form.SetTimeout(400000);
    EXPECT_EQ(form.RSSTimeout->value(), 300000);
    TRSSConnToolsState s;
    s.RSSOldVerFlag = true;
    s.RSSOldVerTag = 7;
    s.RSSUseTimeoutFlag = true;
    s.SetTimeout(250);
    form.SetState(s);
    const TRSSConnToolsState back = form.State();
    EXPECT_TRUE(back.RSSOldVerFlag);
    EXPECT_EQ(back.RSSOldVerTag, 7);
    EXPECT_FALSE(back.RSSUseExtConnFlag);
    EXPECT_EQ(back.EffectiveTimeout(), 250);
    form.show();
    form.resize(600, 46);
    QApplication::processEvents();
    EXPECT_EQ(form.RSSOldVerFlag->geometry().right() + 1, 300 - 4);
    EXPECT_EQ(form.RSSUseTimeoutFlag->x(), 304);
    EXPECT_EQ(form.RSSTimeout->geometry().right() + 1, 596);
}
