// The records and enumerations shared by Daxserver and its client: the five property records of a
// SendPackages call and the event codes.
#pragma once

#include <cstdint>
#include <string>

namespace qor::dax {

enum TxCommStatus : int {
    csCompleted = 0,
    csFailure = 1,
    csRcvData = 3,
    csProgress = 4,
    csCorruptData = 5,
    csTapiLog = 6,
    csDDCMPLog = 7,
    csException = 8,
    csTransfer = 9,
    csDelay = 10
};
enum TxCommFailure : int {
    cfSerialPort = 0,
    cfCommErrors = 1,
    cfTimeoutErrors = 2,
    cfCancelled = 3,
    cfTerminate = 4,
    cfTapiDialFail = 5,
    cfConnectionPort = 6
};
enum TxCommProgress : int {
    cpOpen = 0,
    cpConnected = 1,
    cpTransfer = 2,
    cpDisconnected = 3,
    cpCallback = 4,
    cpClose = 5,
    cpTimeoutRetry = 6,
    cpCheckCallBack = 7
};
enum TxConnectionType : int { ctDirectVyro = 0, ctQor3CPU = 1, ctQor3Parlon = 2, ctEmbrix = 3 };
enum TxDaxReturnCode : std::uint8_t { rcOK = 0, rcFail = 1, rcBusy = 2 };
enum TxTerminationType : int { ttClose = 0, ttConnectTerminate = 1, ttToBeContinued = 2, ttDisconnect = 3 };
enum TxTapiLog : int {
    tltapiNone = 0,
    tltapiCallStart = 1,
    tltapiCallFinish = 2,
    tltapiDial = 3,
    tltapiAnswer = 4,
    tltapiConnect = 5,
    tltapiCancel = 6,
    tltapiDrop = 7,
    tltapiBusy = 8,
    tltapiDialFail = 9
};
enum TxDDCMPLog : int { ddcmpAck = 1, ddcmpNack = 2, ddcmpStarted = 7 };
enum TxTrnType : int { trnSendData = 0, trnSendRequest = 1 };
enum TxCommRecordType : int { crtRecord = 0, crtImage = 1 };
enum TxChkCancelRtnCodes : int { ccrcOK = 0, ccrcCancel = 1 };
enum TxCommSuccess : int { ccSuccess = 0, ccPartial = 1, ccTimeoutErrors = 2 };

struct rConnectProperties {
    std::string Machine;  // empty: this computer; "host:port" reaches a remote serial-port server
    std::uint8_t ConnectionType = ctQor3CPU;
    std::string PhoneNumber;
    std::uint8_t ComNumber = 1;
    std::int32_t BaudRate = 9600;
    std::int32_t TerminationType = ttClose;
    std::int32_t Tracing = 0;
    std::int32_t MaxRetry = 3;  // not used: every frame is sent at most three times
    std::int32_t Timeout = 10;
    std::int32_t MaxMsgLen = 300;
    std::uint8_t Qor3System = 0;
    std::uint8_t Panel = 0;
    std::uint8_t Card = 0;
    std::uint8_t SubAddr = 0;
    std::string TAPIDevice;
    std::int32_t MaxCardCount = 0;
    // The serial device of a direct port chosen by its path (/dev/ttyUSB0), which has no ComNumber;
    // empty: port ComNumber. A device of the computer the serial-port server runs on.
    std::string ComDevice;
};

struct rDestProperties {
    std::uint8_t Qor3System = 0;
    std::uint8_t Panel = 0;
    std::uint8_t Card = 0;
    std::uint8_t SubAddr = 0;
    std::string ExFirmwareVers;
    std::string MasterEncrypt;   // a device key: never logged or traced
    std::string WorkingEncrypt;  // likewise
    std::string SerialNumber;
};

struct rTransProperties {
    std::uint8_t DoubleBuffer = 0;
};

struct rSessProperties {
    std::string Password;  // never logged or traced
    std::string UPID;
    std::uint8_t Encrypt = 0;
    std::uint8_t Compress = 0;
    std::uint8_t CompanyIdx = 0;
    std::uint8_t PayloadType = 0;
    std::uint8_t PayloadPriority = 0;
    std::uint16_t AccessLevel = 0;
};

struct rPresProperties {
    std::int32_t Encrypt = 0;
    std::int32_t Compress = 0;
};

}  // namespace qor::dax
