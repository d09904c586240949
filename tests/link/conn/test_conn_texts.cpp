// The link texts in both languages and the TCP chunk ring with its dump file.
#include "core/cmdline.h"
#include "core/lang.h"
#include "core/trace.h"
#include "link/conn/conn_tcpdump.h"
#include "link/conn/conn_texts.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace zlink;

namespace {

struct LangGuard {
    explicit LangGuard(int code) { ConnTexts().Select(code); }
    ~LangGuard() { ConnTexts().Select(core::kLangEnglish); }
};

struct CodeCase {
    int code;
    const char* en;
    const char* ru;
};

}  // namespace

TEST(ConnTexts, TableIsSound) { EXPECT_TRUE(core::CheckTextTable(ConnTexts()).empty()); }

TEST(ConnTexts, EveryStatusCodeInBothLanguages) {
    const CodeCase cases[] = {
        {0, "No errors", "Нет ошибок"},
        {1, "The Connection is not created", "Соединение не создано"},
        {2, "The connection is busy", "Соединение занято"},
        {3, "The Connection is not connected", "Соединение не установлено"},
        {4, "Unexpected command sequence", "Неожиданная последовательность обменов"},
        {5, "Error when wait answer", "Ошибка при ожидании ответа"},
        {6, "Unknown error (6)", "Неизвестная ошибка (6)"},
        {-9, "No answer", "Нет ответа"},
        {-21, "Unknown error (-21)", "Неизвестная ошибка (-21)"},
    };
    for (int lang : {core::kLangEnglish, core::kLangRussian}) {
        LangGuard g(lang);
        for (const auto& c : cases)
            EXPECT_EQ(ConnectorStatusText(c.code), QString::fromUtf8(lang == core::kLangRussian ? c.ru : c.en))
                << c.code;
    }
}

TEST(ConnTexts, EveryAnswerCodeInBothLanguages) {
    const CodeCase cases[] = {
        {0, "no errors", "нет ошибок"},
        {15, "wrong command", "неверная команда"},
        {16, "drive not ready", "диск не готов"},
        {17, "file not found", "файл не найден"},
        {18, "file manager busy", "диспетчер файлов занят"},
        {19, "wrong logic number", "неверный логический номер"},
        {23, "try seek out of file", "попытка установки позиции за пределами файла"},
        {24, "drive not formatted", "диск не форматирован"},
        {25, "insufficient space", "недостаточно свободного места на диске"},
        {26, "wrong cluster number", "неверный номер кластера"},
        {27, "file access denied", "файл недоступен"},
        {28, "try access to closed file", "попытка работы с закрытым файлом"},
        {29, "end of file", "достигнут конец файла"},
        {31, "next root catalog sector exists", "существует следующий сектор корневого оглавления"},
        {33, "wrong time manager parameters length", "неверная длина параметров диспетчеру времени"},
        {34, "wrong control byte value", "неверное значение контрольного байта"},
        {35, "timer broken", "таймер неисправен"},
        {36, "no minute pulse", "минутный импульс не получен"},
        {65, "no data block", "блок данных не подготовлен"},
        {66, "data block overrun", "блок данных не считан вовремя"},
        {67, "error when reset", "ошибка при проведении сброса"},
        {68, "application not started", "приложение не запущено"},
        {69, "application error", "ошибка приложения"},
        {70, "application already started", "приложение уже запущено"},
        {85, "SSR checksum erros", "ошибка контрольной суммы РСС"},
        {20, "unknown error (20)", "неизвестная ошибка (20)"},
        {71, "unknown error (71)", "неизвестная ошибка (71)"},
    };
    for (int lang : {core::kLangEnglish, core::kLangRussian}) {
        LangGuard g(lang);
        for (const auto& c : cases)
            EXPECT_EQ(RSSErrorText(c.code), QString::fromUtf8(lang == core::kLangRussian ? c.ru : c.en)) << c.code;
    }
}

TEST(ConnTexts, EveryTransportErrorInBothLanguages) {
    const CodeCase cases[] = {
        {0, "No errors", "Нет ошибки"},
        {-1, "Cancel wating", "Ожидание прервано"},
        {-2, "Output queue overrun", "Очередь запросов переполнена"},
        {-3, "Write error", "Ошибка записи"},
        {-4, "Wait error", "Ошибка при ожидании"},
        {-5, "Abandon waiting", "Отказ от ожидания"},
        {-6, "Read error", "Ошибка чтения"},
        {-7, "Router checksum error", "Ошибка контрольной суммы маршрутизатора"},
        {-8, "Unexpected data or parameters length", "Неожиданная длина данных или параметров"},
        {-9, "No answer", "Нет ответа"},
        {-10, "Receive command error", "Ошибка принятия команды"},
        {-11, "Change baudrate error", "Ошибка при изменении параметров порта"},
        {-12, "Modem write error", "Ошибка записи в модем"},
        {-13, "Modem reset error", "Ошибка сброса модема"},
        {-14, "Modem not answer", "Модем не отвечает"},
        {-15, "Unexpected modem answer", "Неожиданный ответ от модема"},
        {-16, "Modem: phone busy", "Модем: номер занят"},
        {-17, "Modem: no carrier", "Модем: потеря или неудачная попытка связи"},
        {-18, "Modem: no dial tone", "Модем: не обнаружен сигнал коммутатора"},
        {-19, "Modem: wrong command", "Модем: неверная команда модема"},
        {-20, "Modem: no answer", "Модем: номер не отвечает"},
        {-21, "Unknown error (-21)", "Неизвестная ошибка (-21)"},
        {1, "Unknown error (1)", "Неизвестная ошибка (1)"},
    };
    for (int lang : {core::kLangEnglish, core::kLangRussian}) {
        LangGuard g(lang);
        for (const auto& c : cases)
            EXPECT_EQ(RouterErrorText(c.code), QString::fromUtf8(lang == core::kLangRussian ? c.ru : c.en)) << c.code;
    }
}

TEST(ConnTexts, EveryApplicationTypeInBothLanguages) {
    const CodeCase cases[] = {
        {0, "No applications", "Нет приложения"},
        {1, "Forced record", "Принудительная запись"},
        {2, "Detection record", "Запись по обнаружению"},
        {3, "Calendar record", "Запись по календарю"},
        {4, "Calibration record", "Калибровочная запись"},
        {5, "Change system parameters", "Изменение системных параметров"},
        {6, "Backup", "Резервное копирование"},
        {7, "Change COM baudrate", "Изменение скорости COM-порта"},
        {8, "Calendar sea record", "Морская запись по календарю"},
        {9, "Pulse record", "Запись по импульсу"},
        {10, "Auto set time", "Автоматическая установка времени"},
        {11, "Circular record", "Кольцевая запись"},
        {12, "Emulator UUTV", "Эмулятор УУТВ"},
        {13, "Unknown application", "Неизвестное приложение"},
        {257, "Forced record", "Принудительная запись"},  // only the low 8 bits count
        {268, "Emulator UUTV", "Эмулятор УУТВ"},
        {-255, "Forced record", "Принудительная запись"},
    };
    for (int lang : {core::kLangEnglish, core::kLangRussian}) {
        LangGuard g(lang);
        for (const auto& c : cases)
            EXPECT_EQ(RSSAppTypeStr(c.code), QString::fromUtf8(lang == core::kLangRussian ? c.ru : c.en)) << c.code;
    }
}

TEST(ConnTexts, RecorderFrame) {
    {
        LangGuard g(core::kLangEnglish);
        EXPECT_EQ(RSSErrorStr(7, 20), "SSR 7: unknown error (20)");
        // A negative status is framed once, exactly as the transport error text.
        EXPECT_EQ(ConnectorStatusStr(12, -9), RouterErrorStr(12, -9));
        EXPECT_EQ(ConnectorStatusStr(12, -9), "SSR 12: No answer");
        EXPECT_EQ(ConnectorStatusStr(65500, 2), "SSR SCD: The connection is busy");
        EXPECT_EQ(RouterErrorStr(65501, 0), "SSR SD: No errors");
    }
    LangGuard g(core::kLangRussian);
    EXPECT_EQ(RSSErrorStr(7, 20), QStringLiteral("РСС 7: неизвестная ошибка (20)"));
    EXPECT_EQ(ConnectorStatusStr(65500, 3), QStringLiteral("РСС БУС: Соединение не установлено"));
    EXPECT_EQ(RouterErrorStr(65501, -4), QStringLiteral("РСС ВУ: Ошибка при ожидании"));
}

TEST(ConnTexts, LanguageComesFromTheProgramKey) {
    core::SetLocalLang(core::kKeyZelvo, core::kLangRussian);
    core::SetLocalLang(core::kKeyCommon, core::kLangEnglish);
    LoadConnTexts();
    EXPECT_EQ(CText(ctCaption), QStringLiteral("Распределитель РСС"));
    core::SetLocalLang(core::kKeyZelvo, core::kLangEnglish);
    LoadConnTexts();
    EXPECT_EQ(CText(ctCaption), "SSR distributor");
    EXPECT_EQ(CText(ctNoAdapters), "Ethernet adapters are missing. The program can't start.");
}

// ---- the chunk ring ----

namespace {

std::string Folder() {
    const char* t = std::getenv("ZELVO_TEST_TMP");
    return t ? std::string(t) : std::string("/tmp");
}

int Chunk(TPacketRecord& rec, uint32_t addr, uint32_t port, std::vector<uint8_t> bytes) {
    rec = TPacketRecord{};
    rec.peerAddr = addr;
    rec.peerPort = port;
    return BuildTcpChunk(rec, bytes.data(), static_cast<int>(bytes.size()));
}

QStringList DumpLines(TTCPDumpRing& ring) {
    const std::string path = ring.Dump(Folder());
    EXPECT_FALSE(path.empty());
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
}

}  // namespace

TEST(ConnDump, OffRingDumpsEmptySlots) {
    auto ring = std::make_unique<TTCPDumpRing>();
    ring->Reset(false);
    TPacketRecord rec;
    ring->Store(rec, Chunk(rec, 0x0100007F, 5000, {1, 2, 3}));
    const QStringList lines = DumpLines(*ring);
    // header, separator, blank per slot
    EXPECT_EQ(lines.count(QStringLiteral("----------------")), TTCPDumpRing::kSlots);
    EXPECT_EQ(lines[0], QStringLiteral("--- Пакет 000000 из 00000000:0000, длина 0"));
    EXPECT_EQ(lines[1], "----------------");
    EXPECT_FALSE(lines.contains("01"));
}

TEST(ConnDump, KeepsTrueLengthsOldestFirstAndStopsAfterDump) {
    auto ring = std::make_unique<TTCPDumpRing>();
    ring->Reset(true);
    TPacketRecord rec;
    // An odd-length chunk keeps its last byte.
    ring->Store(rec, Chunk(rec, 0x0200000A, 0x1234, {0xAA, 0xBB, 0xCC}));
    ring->Store(rec, Chunk(rec, 0x0300000A, 0x4321, {0x00, 0x80, 0x00, 0x00}));
    const QStringList lines = DumpLines(*ring);
    // The walk starts at the next slot to be written, so the two written slots come last.
    const int a = static_cast<int>(lines.indexOf(QStringLiteral("--- Пакет 001022 из 0200000a:1234, длина 15")));
    ASSERT_GE(a, 0) << lines.mid(0, 4).join("|").toStdString();
    EXPECT_EQ(lines.mid(a + 1, 4), (QStringList{"aa", "bb", "cc", "----------------"}));
    const int b = static_cast<int>(lines.indexOf(QStringLiteral("--- Пакет 001023 из 0300000a:4321, длина 16")));
    ASSERT_EQ(b, a + 6);
    EXPECT_EQ(lines.mid(b + 1, 5), (QStringList{"00", "80", "00", "00", "----------------"}));
    EXPECT_FALSE(ring->On());
    ring->Store(rec, Chunk(rec, 0x0400000A, 1, {0x11}));
    EXPECT_FALSE(DumpLines(*ring).contains("11"));
}

TEST(ConnDump, WrapsAroundAndBoundsEachSlot) {
    auto ring = std::make_unique<TTCPDumpRing>();
    ring->Reset(true);
    TPacketRecord rec;
    for (int i = 0; i < TTCPDumpRing::kSlots + 3; ++i)
        ring->Store(rec, Chunk(rec, static_cast<uint32_t>(i), 0, {static_cast<uint8_t>(i & 0xFF)}));
    // A claimed length beyond the slot is cut to the slot.
    rec.peerAddr = 0xFFFF;
    ring->Store(rec, 100000);
    const QStringList lines = DumpLines(*ring);
    // Slot 0 of the dump is the oldest survivor: chunk number 4.
    EXPECT_EQ(lines[0], QStringLiteral("--- Пакет 000000 из 00000004:0000, длина 13"));
    EXPECT_TRUE(lines.contains(QStringLiteral("--- Пакет 001023 из 0000ffff:0000, длина 1112")));
}

TEST(ConnDump, DumpRunsWhileHandlersStore) {
    auto ring = std::make_unique<TTCPDumpRing>();
    ring->Reset(true);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        TPacketRecord rec;
        const int n = Chunk(rec, 1, 2, std::vector<uint8_t>(600, 0x5A));
        while (!stop)
            ring->Store(rec, n);
    });
    const std::string text = ring->DumpText();
    stop = true;
    writer.join();
    EXPECT_FALSE(ring->On());
    EXPECT_NE(text.find("----------------"), std::string::npos);
}

TEST(ConnDump, SwitchesAtModuleStart) {
    core::SetCommandLine(QStringList{"tcplog"});
    ConnWinInit();
    EXPECT_TRUE(TCPDumpRing().On());
    EXPECT_EQ(ConnTraceLevel(), -1);
    core::SetCommandLine(QStringList{"2"});
    core::SetTraceFolder(Folder());
    ConnWinInit();
    EXPECT_FALSE(TCPDumpRing().On());
    EXPECT_EQ(ConnTraceLevel(), 2);
    ConnWinFinal();
    core::SetCommandLine(QStringList{});
}
