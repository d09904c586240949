#pragma once
// Texts of the connection window and the recorder command layer in both languages, the
// functions that turn link status, recorder answer, transport error and application codes
// into texts, and the module's start and end with its trace switches.

#include "core/lang.h"
#include "core/trace.h"

#include <QString>
#include <string>

namespace zlink {

enum TConnText : size_t {
    ctSSRFrame = 0,  // "SSR %s: %s"
    ctStatus0, ctStatus1, ctStatus2, ctStatus3, ctStatus4, ctStatus5, ctStatusUnknown,
    ctAns0, ctAns15, ctAns16, ctAns17, ctAns18, ctAns19, ctAns23, ctAns24, ctAns25, ctAns26, ctAns27, ctAns28,
    ctAns29, ctAns31, ctAns33, ctAns34, ctAns35, ctAns36, ctAns65, ctAns66, ctAns67, ctAns68, ctAns69, ctAns70,
    ctAns85, ctAnsUnknown,
    ctRouter0, ctRouter1, ctRouter2, ctRouter3, ctRouter4, ctRouter5, ctRouter6, ctRouter7, ctRouter8, ctRouter9,
    ctRouter10, ctRouter11, ctRouter12, ctRouter13, ctRouter14, ctRouter15, ctRouter16, ctRouter17, ctRouter18,
    ctRouter19, ctRouter20, ctRouterUnknown,
    ctApp0, ctApp1, ctApp2, ctApp3, ctApp4, ctApp5, ctApp6, ctApp7, ctApp8, ctApp9, ctApp10, ctApp11, ctApp12,
    ctAppUnknown,
    ctCaption,          // "SSR distributor"
    ctNoAdapters,       // "Ethernet adapters are missing. The program can't start."
    ctCreating,         // "The %s transport is creating..."
    ctStopping,         // "The %s transport is stoping..."
    ctRefresh,
    ctUse,
    ctNotUse,
    ctBusyPrompt,
    ctUDPReplaced,
    ctLowPower,
    ctLowPowerRepeat,
    ctCriticalPower,
    ctPowerOk,
    ctStateNumber,
    ctFileDenied,
    ctWriteCaption,
    ctReadCaption,
    ctWriteError,
    ctReadError,
    ctListError,
    ctSD,               // the external device
    ctSCD,              // the time unit
    ctTCP,
    ctUDP,
    ctPageCaption,      // "%s: %s"
    ctButtonCaption,    // "%s %s"
    ctTextCount
};

core::TTextTable& ConnTexts();
void LoadConnTexts();
QString CText(TConnText i);
std::string CTextStd(TConnText i);

// Recorder number as the operator sees it: the two special devices by name, others in decimal.
QString RecorderText(int number);

// Link status codes of the command layer; negative codes are transport errors.
QString ConnectorStatusStr(int recorder, int code);
// Recorder answer codes.
QString RSSErrorStr(int recorder, int code);
// Transport error codes 0 and -1 to -20.
QString RouterErrorStr(int recorder, int code);
// Application types: only the low 8 bits count.
QString RSSAppTypeStr(int type);
// The bare code texts, without the recorder frame.
QString ConnectorStatusText(int code);
QString RSSErrorText(int code);
QString RouterErrorText(int code);

// Module start: texts, trace level (2 with "2", opening the trace under "RSSSplitter"), the
// TCP chunk ring with "TCPLog", "TCPDefrag.log" with "TCPDefrag". Module end closes that file.
void ConnWinInit();
void ConnWinFinal();
int ConnTraceLevel();
// The framing trace: "TCPDefrag.log" when open, else the process trace file.
core::TDebugFile* DefragTraceFile();

}  // namespace zlink
