#include "graphs/graph_texts.h"

namespace graphs {

namespace {

const core::TTextPair kGraphTexts[] = {
    {"График ", "Graph "},
    {": нет массива данных Y", ": no Y data array"},
    {": длины массивов данных Y не совпадают", ": Y data arrays lengths not sames"},
    {": длины массивов данных X и Y не совпадают", ": X data array and Y data array lengths not sames"},
    {"Номер", "Number"},
    {"Значения \xD0\xA5", "Values \xD0\xA5"},  // the last letter is Cyrillic
    {"Текущее значение X: ", "Current value X: "},
    {": спектры", ": spectrums"},
    {"Полная мощность", "Total power"},
    {"Нормализовать", "Normalize"},
    {"Нормализовать X", "Normalize X"},
    {"Нормализовать Y", "Normalize Y"},
    {"Нормализовать Y по активному графику", "Normalize Y according to active graph"},
    {"Активный график - MIN-MAX, остальные по активному", "Active graph - MIN-MAX, othes according to active graph"},
    {"MIN-MAX по Y", "MIN-MAX along Y"},
    {"Увеличить по X", "Zoom in along X"},
    {"Уменьшить по X", "Zoom out along X"},
    {"Увеличить по Y", "Zoom in along Y"},
    {"Уменьшить по Y", "Zoom out along Y"},
    {"Сдвинуть вверх", "Move up"},
    {"Сдвинуть вниз", "Move down"},
    {"Сдвинуть влево", "Move left"},
    {"Сдвинуть вправо", "Move right"},
    {"Для всех по Y", "For all along Y"},
    {"Во всё окно", "Full window"},
    {"Масштаб", "Scale dialog"},
    {"Стиль", "Style dialog"},
    {"Таблица", "Switch to grid"},
    {"Коэффициент масштаба/сдвига", "Scale/Move cofficient"},
    {"Текущее значение X", "Current value X"},
    {"Файл", "File"},
    {"Сохранить", "Save"},
    {"Сохранить данные в файл", "Save data to file"},
    {"Сохранить видимое", "Save visible"},
    {"Сохранить видимые данные в файл", "Save visible data to file"},
    {"Печать", "Print"},
    {"Печать графика", "Print graph"},
    {"Выход", "Exit"},
    {"Закрыть график", "Close graph"},
    {"Правка", "Edit"},
    {"Выделить всё", "Select all"},
    {"Копировать", "Copy"},
    {"Копировать всё", "Copy all"},
    {"Масштаб", "Scale"},
    {"Стиль", "Style"},
    {"Таблица", "Grid"},
    {"Обработка", "Processing"},
    {"Спектр", "Spectrum"},
    {"Полная мощность", "Total power"},
    {"Диапазон графика: %s", "Graph span: %s"},
    {"Диапазон данных: %s", "Data span: %s"},
    {"СКО: %s", "RMS: %s"},
    {"Текст (*.dat)", "Text (*.dat)"},
    {"Неверное значение ", "Wrong value "},
    {"Настройка: ", "Setup: "},
    {"Отмена", "Cancel"},
    {"Масштаб", "Scale"},
    {"Макс. значение X", "Max X value"},
    {"Мин. значение X", "Min X value"},
    {"Макс. значение Y", "Max Y value"},
    {"Мин. значение Y", "Min Y value"},
    {"Вид", "View"},
    {"Стиль линии", "Line style"},
    {"Линии", "Lines"},
    {"Вертикальные линии", "Vertical lines"},
    {"Точки", "Points"},
    {"Кружки", "Circles"},
    {"Квадраты", "Squares"},
    {"Крестики", "Crosses"},
    {"Тип графика", "Graph type"},
    {"Модуль", "Abs"},
    {"Фаза", "Phaze"},
    {"Квадрат модуля", "Squared Abs"},
    {"Логарифм (дБ)", "Log (dB)"},
    {"Заливка", "Fill"},
    {"Цвет...", "Color..."},
    {"Обратное направление X", "Reverse X direction"},
    {"Обратные значения X", "Reverse X values"},
    {"Выбор блока", "Select block"},
    {"Начало блока", "Block start"},
    {"Конец блока", "Block end"},
    {"Неверные значения границ блока", "Неверные значения границ блока"},
};
static_assert(std::size(kGraphTexts) == gtGraphTextCount);

const core::TTextPair kViewerTexts[] = {
    {"Канал %d: %s", "Channel %d: %s"},
    {"Предыдущий блок", "Pred block"},
    {"Следующий блок", "Next block"},
    {"Реальное время", "Real time"},
    {"Использовать датчики", "Use sensors"},
    {"Спектр", "Spectrum"},
    {"Сохранить фрагмент", "Save fragment"},
    {"Фильтр", "Filter"},
    {"Вычесть среднее", "Substract average"},
    {"Навигатор", "Navigator"},
    {"Навигатор с масштабом", "Custom navigator"},
    {"Перейти к", "Go to"},
    {"Спектрограмма", "Spectrogram"},
    {"Неизвестный тип файла", "Unknown file type"},
    {"Выбор каналов", "Select channels"},
    {"Всего выборок %d", "Sample count %d"},
    {"Начало записи %s", "Start time %s"},
    {"Частота дискретизации %g Гц", "Sample frequency %g Hz"},
    {"Перейти к", "Go to"},
    {"Перейти", "Перейти"},
    {"Неверные дата и время", "Wrong date and time"},
    {"Не реализовано в этой версии", "Not available in this version"},
    {"Масштаб навигатора для канала %s", "Navigator scale for channel %s"},
    {"Масштаб в процентах", "Scale as percents"},
    {"Перестроить навигатор?", "Do you want to rebuild navigator?"},
    {"%s: поиск минимума и максимума", "%s: look for min and max"},
    {"%s: построение картинки", "%s: make picture"},
    {"Операция прервана", "Operation canceled"},
    {"Параметры фильтра", "Filter parameters"},
};
static_assert(std::size(kViewerTexts) == vtViewerTextCount);

}  // namespace

core::TTextTable& GraphTexts() {
    static core::TTextTable table("GrWin", core::kKeyCommon, kGraphTexts);
    static const bool loaded = (table.Load(), true);
    (void)loaded;
    return table;
}

QString AxisLetters(QString text) {
    text.replace(QStringLiteral(" X"), QStringLiteral(" T"));
    text.replace(QStringLiteral(" Y"), QStringLiteral(" A"));
    return text;
}

QString GraphText(TGraphText t) { return AxisLetters(GraphTexts().Text(t)); }

core::TTextTable& ViewerTexts() {
    static core::TTextTable table("QDBGraph", core::kKeyZelvo, kViewerTexts);
    static const bool loaded = (table.Load(), true);
    (void)loaded;
    return table;
}

QString ViewerText(TViewerText t) { return ViewerTexts().Text(t); }

}  // namespace graphs
