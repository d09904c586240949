#include "graphs/analysis_texts.h"

#include <iterator>

namespace graphs {

namespace {

const core::TTextPair kWindSelTexts[] = {
    {"дБ", "дБ"},
    {"ЭШП", "ENB"},
    {"УП", "TA"},
    {"УГЛ", "MA"},
    {"Прямоугольное", "Dirichlet"},
    {"Треугольное", "Triangle"},
    {"Хэмминг", "Hamming"},
    {"Косинус", "Cosinus"},
    {"Тьюки", "Tukey"},
    {"Гаусс", "Gauss"},
    {"Интеграл вероятности", "Error function"},
    {"Блэкман-67", "Blackman-67"},
    {"Блэкман-61", "Blackman-61"},
    {"Блэкман-92", "Blackman-92"},
    {"Блэкман-74", "Blackman-74"},
    {"Степенное 1", "Power 1"},
    {"Степенное 2", "Power 2"},
    {"Кайзер", "Kaizer"},
    {"Ханн", "Hann"},
    {"Наттол", "Nattol"},
    {"Параметр окна \"Косинус\" должен быть больше 0 и меньше 30",
     "\"Cosinus\" window parameter mast be greater than 0 and less than 30"},
    {"Параметр окна \"Гаусс\" должен быть больше -30 и меньше 0",
     "\"Gauss\" window parameter mast be greater than -30 and less than 0"},
    {"Параметр окна \"Тьюки\" должен быть больше 0 и меньше 1",
     "\"Tukey\" window parameter mast be greater than 0 and less than 1"},
    {"Первый параметр окна \"Интеграл вероятности\" должен быть больше 0",
     "\"Error function\" window first parameter mast be greater than 0"},
    {"Второй параметр окна \"Интеграл вероятности\" должен быть больше 0 и меньше 1",
     "\"Error function\" window second parameter mast be greater than 0 and less than 1"},
    {"Параметр окна \"Кайзер\" не может быть меньше 0", "\"Kaizer\" window parameter can't be less than 0"},
    {"Весовое окно", "Window"},
    {"Параметр 1", "Parameter 1"},
    {"Параметр 2", "Parameter 2"},
    {"Начало окна", "Window start"},
    {"Длина окна", "Window length"},
    {"OK", "OK"},
    {"Отмена", "Cancel"},
};
static_assert(std::size(kWindSelTexts) == wsWindSelTextCount);

const core::TTextPair kFilterDlgTexts[] = {
    {"Фильтр %d", "Filter %d"},
    {"Недопустимое значение длины", "Wrong length value"},
    {"Нерекурсивный фильтр", "Nonrecursive filter"},
    {"Длина фильтра", "Filter length"},
    {"Нижняя частота среза, Гц", "Lo cut frequency, Hz"},
    {"Верхняя частота среза, Гц", "High cut frequency, Hz"},
    {"Усиление", "Gain"},
    {"Окно...", "Window..."},
    {"Добавить", "Add"},
    {"Удалить", "Remove"},
    {"Отмена", "Cancel"},
    {"OK", "OK"},
};
static_assert(std::size(kFilterDlgTexts) == fdFilterDlgTextCount);

const core::TTextPair kToolTexts[] = {
    {"Слишком большой блок. Число выборок не может быть больше %d",
     "Too large block. Sample count can't be more than %d"},
    {"Spectrum: ", "Spectrum: "},
    {"сек", "sec"},
    {"Гц", "Hz"},
    {"%s: %s", "%s: %s"},
    {"Нет файлов записей", "No record files"},
    {"Нулевая частота дискретизации", "Zero sample frequency"},
    {"Нет кода частоты дискретизации для %g Гц", "No sample-rate code for %g Hz"},
    {"Не удаётся записать файл \"%s\": %s", "Can't write file \"%s\": %s"},
    {"Нет фильтров", "No filters"},
    {"%s: запись слишком велика, чтобы загрузить её целиком", "%s: the record is too large to be loaded whole"},
};
static_assert(std::size(kToolTexts) == ttToolTextCount);

const core::TTextPair kSgTexts[] = {
    {"Спектрограмма", "Spectrogram"},
    {"Параметры|Показать панель параметров", "Options|Show options panel"},
    {"Нормализовать|Нормализовать по частоте и времени", "Normalize|Normalize data by frequence and time"},
    {"Нормализовать F|Нормализовать по частоте", "Normalize F|Normalize data by frequence"},
    {"Нормализовать T|Нормализовать по времени", "Normalize T|Normalize data by time"},
    {"Увеличить (F)|Увеличить по частоте x2", "Zoom in (F)|Zoom in (by frequence) x2"},
    {"Уменьшить (F)|Уменьшить по частоте x2", "Zoom out (F)|Zoom out (by frequence) x2"},
    {"Увеличить (T)|Увеличить по времени x2", "Zoom in (T)|Zoom in (by time) x2"},
    {"Уменьшить (T)|Уменьшить по времени x2", "Zoom out (T)|Zoom out (by time) x2"},
    {"Вверх|Сдвинуть окно вверх", "Scroll up|Scroll viewbox up"},
    {"Вниз|Сдвинуть окно вниз", "Scroll down|Scroll viewbox down"},
    {"Влево|Сдвинуть окно влево", "Scroll left|Scroll viewbox left"},
    {"Вправо|Сдвинуть окно вправо", "Scroll right|Scroll viewbox right"},
    {"Канал|Выбор канала данных", "Channel|Data channel selector"},
    {"Разрешение спектра|Выбор разрешения спектра", "Spetrum resolution|Select spetrum resolution"},
    {"Средний спектр|Показать средний спектр", "Average spectrum|Show average spectrum"},
    {"Шкала|Изменить шкалу амплитуд", "Scale|Change amplitude scale"},
    {"Сетка|Показать/скрыть сетку", "Grid|Show/hide grid"},
    {"Навигатор|Показать/скрыть панель навигатора", "Navigator|Show/hide navigator panel"},
    {"Верхний предел|Верхний предел частоты", "Top limit|Top frequence limit"},
    {"сетка", "grid"},
    {"навигатор", "navigator"},
    {"F пред. (Гц):", "F lim (Hz):"},
    {"линейная", "linear"},
    {"логарифмическая", "logarithmic"},
    {"Канал %u", "Channel %u"},
    {"A = %.2f мкВ\n\r(%.2f сек; %.2f Гц)|", "A = %.2f uV\n\r(%.2f sec; %.2f Hz)|"},
    {"%.2f Hz", "%.2f Hz"},
    {"%.2f сек", "%.2f sec"},
    {"Начало: (%d, %d)", "Origin: (%d, %d)"},
    {"(%.2f..%.2f сек):(%.2f..%.2f Гц)", "(%.2f..%.2f sec):(%.2f..%.2f Hz)"},
    {"A lim (%):", "A lim (%):"},
    {"Ограничение амплитуды|Ограничение амплитуды (% от максимальной)",
     "Ограничение амплитуды|Ограничение амплитуды (% от максимальной)"},
    {"Применить", "Применить"},
    {"вес. окно", "вес. окно"},
    {"Весовое окно|Применить весовую обработку", "Весовое окно|Применить весовую обработку"},
};
static_assert(std::size(kSgTexts) == sgTextCount);

}  // namespace

core::TTextTable& WindSelTexts() {
    static core::TTextTable table("WinSltr", core::kKeyCommon, kWindSelTexts);
    static const bool loaded = (table.Load(), true);
    (void)loaded;
    return table;
}
QString WindSelText(TWindSelText t) { return WindSelTexts().Text(t); }

core::TTextTable& FilterDlgTexts() {
    static core::TTextTable table("FiltADlg", core::kKeyCommon, kFilterDlgTexts);
    static const bool loaded = (table.Load(), true);
    (void)loaded;
    return table;
}
QString FilterDlgText(TFilterDlgText t) { return FilterDlgTexts().Text(t); }

core::TTextTable& ToolTexts() {
    static core::TTextTable table("QDBTools", core::kKeyZelvo, kToolTexts);
    static const bool loaded = (table.Load(), true);
    (void)loaded;
    return table;
}
QString ToolText(TToolText t) { return ToolTexts().Text(t); }

core::TTextTable& SgTexts() {
    static core::TTextTable table("SGForm", core::kKeyZelvo, kSgTexts);
    static const bool loaded = (table.Load(), true);
    (void)loaded;
    return table;
}
QString SgText(TSgText t) { return SgTexts().Text(t); }

QString HintShort(const QString& hint) {
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.left(bar);
}

QString HintLong(const QString& hint) {
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

}  // namespace graphs
