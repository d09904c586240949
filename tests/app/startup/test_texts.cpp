#include "app/main_texts.h"
#include "app/record_commands_texts.h"
#include "app/timeline_rules.h"
#include "catalogue/catalogue_texts.h"
#include "settings/names_texts.h"
#include "core/lang.h"
#include "core/progress_texts.h"
#include "link/conn/conn_texts.h"
#include "link/conn/options_panel.h"
#include "link/transfer/rss_filer_texts.h"
#include "link/transfer/rss_queries.h"
#include "link/transfer/rss_tcp_reader.h"
#include "link/transport/transport_texts.h"
#include "app/glb_dlg_rules.h"
#include "graphs/graph_texts.h"
#include "monitor/alarm_texts.h"
#include "pages/rss_page_mode.h"
#include "pages/rss_backup.h"
#include "pages/rss_page_files.h"
#include "pages/rss_page_texts.h"
#include "pages/sync_start.h"
#include "pages/tcp_conn_times.h"
#include "records/mseed_texts.h"
#include "pages/pages_texts.h"
#include "records/convert_texts.h"
#include "records/record_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// Tables are function-local statics and register on first use: every module's, named.
std::vector<const core::TTextTable*> NamedTables() {
    return {
        &app::MainTexts(),        &app::GlbTexts(),        &core::ProgressTexts(),  &core::DialogTexts(),
        &zlink::ConnToolsTexts(), &zlink::TransportTexts(), &zlink::ConnTexts(),     &zlink::QueryTexts(),
        &zlink::FilerTexts(),     &zlink::TcpReaderTexts(), &records::RecordTexts(),   &records::ConvertTexts(),
        &pages::PagesTexts(),     &monitor::AlarmTexts(),     &records::MiniSeedTexts(), &graphs::GraphTexts(),
        &graphs::ViewerTexts(),   &app::GlbDlgTexts(),        &pages::PageTexts(),     &app::RecordCommandTexts(),
        &pages::ModeTexts(),      &pages::SyncStartTexts(),   &pages::ConnTimeTexts(),    &pages::FileTexts(),
        &pages::BackupTexts(),    &catalogue::CatalogueTexts(), &app::TimelineTexts(),
    };
}

}  // namespace

// The first test of this program: no table exists before it. Each comes up in the language
// stored under its key, whether or not its module has an initialisation that loads it.
TEST(TextTables, EveryTableStartsInTheStoredLanguage) {
    ASSERT_TRUE(core::AllTextTables().empty());
    core::SetLocalLang(core::kKeyZelvo, core::kLangRussian);
    core::SetLocalLang(core::kKeyCommon, core::kLangRussian);
    for (const core::TTextTable* t : NamedTables())
        EXPECT_TRUE(t->IsRussian()) << t->Module();
    core::SetLocalLang(core::kKeyZelvo, core::kLangEnglish);
    core::SetLocalLang(core::kKeyCommon, core::kLangEnglish);
}

// Every text table linked into the program: both languages present, with the same
// placeholders in the same order.
TEST(TextTables, EveryTableIsSound) {
    const std::vector<const core::TTextTable*> named = NamedTables();
    const auto tables = core::AllTextTables();
    EXPECT_EQ(tables.size(), named.size());  // each once, and none that was not named
    for (const core::TTextTable* t : named)
        EXPECT_EQ(std::count(tables.begin(), tables.end(), t), 1) << t->Module();
    for (const core::TTextTable* t : tables) {
        const auto bad = core::CheckTextTable(*t);
        EXPECT_TRUE(bad.empty()) << t->Module() << ": " << (bad.empty() ? "" : bad.front());
    }
}

TEST(TextTables, MainWindowCaptionsByLanguage) {
    auto& t = app::MainTexts();
    t.Select(core::kLangRussian);
    EXPECT_EQ(t[app::txControlTitle], QStringLiteral("Программа управления РСС Зельво-41"));
    EXPECT_EQ(t[app::txViewerTitle], QStringLiteral("Программа просмотра файлов QDB и ZDB"));
    t.Select(core::kLangEnglish);
    EXPECT_EQ(t[app::txControlTitle], QStringLiteral("SSR Zelvo-41 control program"));
    EXPECT_EQ(t[app::txRestartToChangeLanguage], QStringLiteral("Restart program to complete change language"));
}
