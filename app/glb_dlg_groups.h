#pragma once
// The settings dialog's group layer without its widgets: the names of group pages, the
// group colours, the texts of factors and thresholds, the group report and the rules of the
// HTTP page. The layer stays off in this program (its switch is cleared at every load), so
// the window only reaches these while a test or a later program turns the switch on.

#include "core/lang.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace app {

enum TGlbGrpText : size_t {
    tggAddGroup,      // hints of the three group buttons
    tggDeleteGroup,
    tggExportGroups,
    tggMinVoltage,    // "Minimum power supply value"
    tggLSS,
    tggASSK,
    tggVoltageMsg,    // the voltage message radio group and its two items
    tggGroupType,
    tggGroupName,
    tggNewGroup,      // title and prompt of the name question
    tggEnterName,
    tggGroupN,        // "Group %d"
    tggRename,
    tggKey,
    tggFactor,
    tggThreshold,
    tggPoint,
    tggATS,
    tggColor,
    tggHTTPServer,
    tggEvents,
    tggGlbGrpTextCount
};

core::TTextTable& GlbGrpTexts();
QString GlbGrpText(TGlbGrpText t);

constexpr int kMaxGroupPages = 100;

// The name a new or renamed page gets: an empty text becomes "Group %d" with pageNumber;
// a name that another page already has (letters compared without case) gets " (1)"
// appended until no page has it. others: the names of the other pages.
QString GroupPageName(const QString& typed, const QStringList& others, int pageNumber);

// The 30 colours of the member list's colour menu as 0xRRGGBB, in menu order.
extern const std::array<uint32_t, 30> kGroupColours;
// The colour as the member rows store it: "0x" and eight hex digits of 0x00BBGGRR.
QString GroupColourText(uint32_t rgb);

// A factor or threshold cell: the value as "%2.3g", a blank and the unit. A factor's unit
// is volts per metre-per-second (kind 1, velocity) or per metre-per-second-squared (kind 2,
// acceleration); a threshold's is millimetres per second or per second squared. Kind 0
// (no sensor) gives the value alone.
QString GroupFactorText(double value, int kind);
QString GroupThresholdText(double value, int kind);

// One group page as the report shows it.
struct TGroupReportPage {
    QString name;
    QStringList captions;              // the member list's column captions, 0 the recorder's
    std::vector<QStringList> rows;     // per member: the recorder text, then the other columns
    std::vector<std::pair<QString, int>> values;  // the editor's labelled values, in order
};
// The "->" export: per page "--- name ---", "|", a line per member, an empty line, the
// labelled values, "|", "--- name ---" and an empty line; CR LF line ends.
QString GroupReport(const std::vector<TGroupReportPage>& pages);

// The events the HTTP page's event list offers.
extern const std::array<const char*, 5> kHTTPEvents;
// HTTP "+": the message for the list, empty (nothing added) when the edit field is empty or
// the server is no host[:port]. The message text is percent-encoded (MakeHTTPMessage).
QString HTTPAddMessage(const QString& server, const QString& edit);
// Message list click: the message with every "http://server/" removed (letters compared
// without case) and its percent-encoding undone, so that "+" gives the same message again.
QString HTTPMessageToEdit(const QString& message, const QString& server);
// Event list click: an empty edit field gets the monitoring request with the event after
// "Name="; any other text stays as it is.
QString HTTPEventClick(const QString& edit, const QString& event);
// Event list double click: the text between "Name=" and the next "&" (or the end) becomes
// the event; a text without "Name=" stays as it is.
QString HTTPEventDoubleClick(const QString& edit, const QString& event);

}  // namespace app
