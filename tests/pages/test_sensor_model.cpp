// The sensor dialog's values, registry and grid rules without its window.
#include "pages/sensor_model.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/lang.h"
#include "pages/pages_texts.h"
#include "platform/registry.h"

using namespace pages;

namespace {

class SensorModelTest : public ::testing::Test {
protected:
    void SetUp() override { PagesTexts().Select(core::kLangEnglish); }
};

TEST_F(SensorModelTest, TextsAreSoundInBothLanguages) {
    EXPECT_TRUE(core::CheckTextTable(PagesTexts()).empty());
    PagesTexts().Select(core::kLangRussian);
    EXPECT_EQ(PText(ptChanged), QString::fromUtf8("Параметры были изменены. Сохранить?"));
    EXPECT_EQ(PText(ptTabTimeFreq), QString::fromUtf8("Обнаружение (част.-врем.)"));
    EXPECT_EQ(PText(ptSenNeither), QString::fromUtf8("Нет интегрирования или дифференцировния"));
    PagesTexts().Select(core::kLangEnglish);
}

TEST_F(SensorModelTest, RegistryValuesUnderData) {
    {
        platform::RegistryKey key(core::kKeyZelvo);
        key.WriteString("Data", "UseVelAksSensorType1", "2");
        key.WriteString("Data", "UseVelAksSensorType2", "7");   // limited to 2
        key.WriteString("Data", "UseVelAksSensorType3", "x");   // 0
        key.WriteString("Data", "UseVelAksSensorScale1", "2.5");
        key.WriteString("Data", "UseVelAksSensorScale2", "abc");  // 1
        key.WriteString("Data", "UseVelAksSensorScale3", "0");    // no scale: 1
        key.WriteString("Data", "UseVelAksSensorScale4", "-3");
        key.WriteString("Data", "UseVelAksSensorScale5", "nan");
        key.WriteString("Data", "UseVelAksSensorScale7", "0.125");
        key.WriteString("Data", "UseVelAksSensorType7", "1");
    }
    TQDBSenModel m;
    m.LoadRegistry();
    EXPECT_EQ(m.Types, (std::array<int32_t, 8>{2, 2, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(m.Scales, (std::array<float, 8>{2.5f, 1, 1, 1, 1, 1, 0.125f, 1}));
    // Three rows at the end: only channels 1 to 3 are written, the others keep the registry's.
    m.SetRowCount(3);
    m.Grid[0] = {"4", "1"};
    m.Grid[2] = {"0.5", "2"};
    ASSERT_FALSE(m.ReadBack());
    m.SaveRegistry();
    platform::RegistryKey key(core::kKeyZelvo);
    EXPECT_EQ(key.ReadString("Data", "UseVelAksSensorScale1", ""), "4");
    EXPECT_EQ(key.ReadString("Data", "UseVelAksSensorType1", ""), "1");
    EXPECT_EQ(key.ReadString("Data", "UseVelAksSensorScale2", ""), "1");
    EXPECT_EQ(key.ReadString("Data", "UseVelAksSensorScale3", ""), "0.5");
    EXPECT_EQ(key.ReadString("Data", "UseVelAksSensorScale7", ""), "0.125");
    EXPECT_EQ(key.ReadString("Data", "UseVelAksSensorType7", ""), "1");
}

TEST_F(SensorModelTest, ReadBackRejectsBadCellsAndKeepsTheHeldValues) {
    struct Case {
        const char* scale;
        const char* type;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {"abc", "1", "'abc' is not a valid floating point value"},
        {"0", "1", "'0' is not a valid sensor scale (a finite number above 0 is needed)"},
        {"-2", "1", "'-2' is not a valid sensor scale (a finite number above 0 is needed)"},
        {"nan", "1", "'nan' is not a valid sensor scale (a finite number above 0 is needed)"},
        {"inf", "1", "'inf' is not a valid sensor scale (a finite number above 0 is needed)"},
        {"1e39", "1", "'1e39' is not a valid sensor scale (a finite number above 0 is needed)"},
        {"3", "one", "'one' is not a valid integer value"},
        {"3", "2", nullptr},
        {"", "", nullptr},  // empty cells keep what was held
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        TQDBSenModel m;
        m.Scales[1] = 7;
        m.Types[1] = 1;
        m.GridFromHeld();
        m.Grid[1] = {c.scale, c.type};
        const auto err = m.ReadBack();
        if (c.message) {
            ASSERT_TRUE(err);
            EXPECT_EQ(*err, c.message);
            EXPECT_EQ(m.Scales[1], 7);
            EXPECT_EQ(m.Types[1], 1);
        } else {
            EXPECT_FALSE(err);
            EXPECT_EQ(m.Scales[1], *c.scale ? 3.0f : 7.0f);
            EXPECT_EQ(m.Types[1], *c.type ? 2 : 1);
        }
    }
}

TEST_F(SensorModelTest, GridRules) {
    TQDBSenModel m;
    m.Grid[3].Scale = "2.5";
    m.CopyDown(3, 1);
    for (const auto& r : m.Grid) EXPECT_EQ(r.Scale, "2.5");
    m.CopyDown(0, 0);  // the channel column copies nothing
    m.GridFromHeld();  // "No" and "Cancel" drop the edits
    EXPECT_EQ(m.Grid[3].Scale, "1");
    const int32_t types[8] = {1, 2, 3, -1, 0, 1, 2, 1};
    const float scales[8] = {0.00012345f, 12345678.f, 2.5f, 1, 1, 1, 1, 1};
    m.GridFromArgs(types, scales);
    EXPECT_EQ(m.Grid[0].Scale, "0.0001234");
    EXPECT_EQ(m.Grid[1].Scale, "1.235e+07");
    EXPECT_EQ(m.Grid[2].Type, "0");
    EXPECT_EQ(m.Grid[3].Type, "0");
    EXPECT_EQ(m.Grid[1].Type, "2");
    m.SetRowCount(0);
    EXPECT_EQ(m.Grid.size(), 1u);
    m.SetRowCount(12);
    EXPECT_EQ(m.Grid.size(), 8u);
}

TEST_F(SensorModelTest, ProcessingLabelAndPictures) {
    struct Case {
        int c;
        const char* text;
        TSenPicture vel, acc;
    } cases[] = {
        {1, "Integration 1 times", TSenPicture::Displacement, TSenPicture::Velocity},
        {0, "Neither integrator nor differentiator", TSenPicture::Velocity, TSenPicture::Acceleration},
        {-1, "Differentiation 1 times", TSenPicture::Acceleration, TSenPicture::None},
        {2, "Integration 2 times", TSenPicture::None, TSenPicture::Displacement},
        {-3, "Differentiation 3 times", TSenPicture::None, TSenPicture::None},
    };
    for (const Case& c : cases) {
        TQDBSenModel m;
        m.Processing = c.c;
        EXPECT_EQ(m.ProcessingText(), c.text);
        EXPECT_EQ(m.VelocityPicture(), c.vel) << c.c;
        EXPECT_EQ(m.AccelerationPicture(), c.acc) << c.c;
    }
}

}  // namespace
