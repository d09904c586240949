#include "core/progress_texts.h"

namespace core {

namespace {
const TTextPair kProgress[] = {
    {"Осталось %s", "Remain %s"},
    {"%s %sбайт/с, осталось %s", "%s %sbyte/s, remain %s"},
    {"к", "k"},
    {"М", "M"},
    {"более %d часов", "more then %dh"},
    {"%dч", "%dh"},
    {"%dм", "%dm"},
    {"%dс", "%ds"},
    {"Прервать", "Cancel"},
    {"Продолжить", "Continue"},
    {"Операции", "Progress"},
    {"Выполнение", "Progress"},
    {"Очередь", "Queue"},
    {"Пауза", "Pause"},
};
static_assert(std::size(kProgress) == ptProgressTextCount);

const TTextPair kDialog[] = {
    {"Предупреждение", "Warning"},
    {"Ошибка", "Error"},
    {"Информация", "Information"},
    {"Подтверждение", "Confirmation"},
    {"Нажмите кнопку, чтобы приостановить отсчет времени", "Click the button to stop time counter"},
    {"OK", "OK"},
    {"Отмена", "Cancel"},
    {"Да", "Yes"},
    {"Нет", "No"},
    {"Помощь", "Help"},
    {"Завершить", "Finish"},
    {"Повторить", "Retry"},
    {"Игнорировать", "Ignore"},
    {"Все", "All"},
};
static_assert(std::size(kDialog) == dtDialogTextCount);
}  // namespace

TTextTable& ProgressTexts() {
    static TTextTable table("ProgressForm", kKeyCommon, kProgress);
    static const bool loaded = (table.Load(), true);
    (void)loaded;
    return table;
}

TTextTable& DialogTexts() {
    static TTextTable table("StdDialogs", kKeyCommon, kDialog);
    static const bool loaded = (table.Load(), true);
    (void)loaded;
    return table;
}

}  // namespace core
