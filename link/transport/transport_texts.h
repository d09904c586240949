#pragma once
// Texts of the ports and the transport host window, in both languages; the general-purpose
// modules read their language from the common key.

#include "core/lang.h"

#include <QString>
#include <string>

namespace zlink {

enum TTransportText : int {
    txSockCreate = 0,        // "Socket %s:%d create error:\r\n%s"
    txSockSetup,             // "Socket %s:%d setup error: %s"
    txSockGet,               // "Get socket %s:%d parameters error:\r\n%s"
    txSockBind,              // "Socket %s:%d bind error:\r\n%s"
    txUnknownCreate,         // "Unknown socket create error (%8.8d)"
    txUnknownSetup,
    txUnknownGet,
    txUnknownBind,
    txWsaInit,               // "WSA init error: %s"
    txUnknownWsaInit,        // "Unknown WSA init error (%8.8d)"
    txNoReaderThread,        // "Can't create reader thread"
    txE10014,
    txE10022,
    txE10022Bind,
    txE10024,
    txE10036,
    txE10038,
    txE10041,
    txE10042,
    txE10043,
    txE10044,
    txE10047,
    txE10048,
    txE10050,
    txE10052,
    txE10055,
    txE10055Bind,
    txE10057,
    txE10067,
    txE10091,
    txE10092,
    txE10093,
    // host window
    txCaption,
    txPageClients,
    txPageMessages,
    txPagePackets,
    txOutMessages,
    txOutAnswers,
    txTransport,
    txAnswers,
    txMessages,
    txDebug,
    txClear,
    txClearHint,
    txOut,
    txOutHint,
    txIn,
    txInHint,
    txColon,
    txTestAddress,
    txTime,
    txSetup,
    txSetupHint,
    txSend0Answer,
    txSend0NoAnswer,
    txSendMaxAnswer,
    txSendMaxNoAnswer,
    txSave,
    txPortHint,
    txSendError,
    txTransportError,
    txTransportSuccess,
    txTestArrayError,
    txStatistics,
    txShowStatistics,
    txClearStatistics,
    txMsgToIP,
    txMsgToSerial,
    txAnswerFromIP,
    txAnswerFromSerial,
    txMsgFromIP,
    txMsgFromSerial,
    txTextCount
};

const core::TTextTable& TransportTexts();
// Loads the language of the module (the common key).
void LoadTransportTexts();
QString TText(TTransportText i);
std::string TTextStd(TTransportText i);

// Socket error texts of the construction steps; code is a Windows-sockets style code.
enum class TSocketStep { Create, Setup, Get, Bind };
std::string SocketErrorText(TSocketStep step, const std::string& addr, int port, int code);
// The text of one code for one step, empty when the step has none for it.
std::string SocketCodeText(TSocketStep step, int code);
std::string WinsockStartErrorText(int code);

}  // namespace zlink
