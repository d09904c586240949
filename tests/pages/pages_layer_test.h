#pragma once
// The recorder command layer as the page tests drive it: page and link texts in English and
// the link's alarms collected in log.

#include "link/conn/conn_interfaces.h"
#include "link/conn/conn_texts.h"
#include "pages/rss_page_texts.h"
#include "tests/support/rss_fixture.h"

namespace pagestest {

class PagesLayerTest : public testsupport::CommandLayerTest {
protected:
    using CommandLayerTest::CommandLayerTest;

    void SetUp() override {
        CommandLayerTest::SetUp();
        zlink::SetAlarmLog(&log);
        pages::PageTexts().Select(core::kLangEnglish);
        zlink::LoadConnTexts();
    }
    // Once the test's windows and peers are gone: the layer and its window close, the alarms
    // come loose and the link ends.
    void EndLayer() {
        CloseLayer();
        zlink::SetAlarmLog(nullptr);
        EndLink();
    }

    testsupport::EventLog log;
};

}  // namespace pagestest
